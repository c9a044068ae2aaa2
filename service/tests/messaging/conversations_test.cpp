// Conversations: the list with its limits, filter and order; starting or finding a conversation;
// status and assignee changes; the history pages and the unread counter.
#include <gtest/gtest.h>

#include <set>

#include "messaging/inbox_fixture.h"
#include "messaging/paging.h"
#include "store/db.h"

namespace vornic::testing {
namespace {

// Exercises the conversation routes over HTTP and then reads the store, so both the JSON answers
// and the rows they leave behind are checked. The paging helpers come first on their own, because
// the list's limits and the history's time cursor rest on the same rules. The fixture gives two
// signed-in clients: `api` works in the acme workspace, while `rival` must neither see nor change
// acme's rows. Tests put contacts in before the conversations that name them, and messages after
// both. The history tests share one prepared conversation and walk it backwards, feeding the
// cursor of one answer into the next request.
TEST(InboxPaging, LimitsOffsetsAndCursorInstants) {
  struct LimitCase {
    const char* text;
    int64_t limit;
  } limits[] = {{"", 50}, {"0", 50}, {"-5", 1}, {"500", 100}, {"abc", 50}, {"30", 30}, {"12x", 12}};
  for (const auto& c : limits) EXPECT_EQ(messaging::page_limit(c.text), c.limit) << c.text;
  EXPECT_EQ(messaging::page_offset("-3"), 0);
  EXPECT_EQ(messaging::page_offset("60"), 60);

  EXPECT_EQ(messaging::cursor_instant_ms("1700000000"), 1700000000000);
  EXPECT_EQ(messaging::cursor_instant_ms("1700000000000"), 1700000000000);
  EXPECT_EQ(messaging::cursor_instant_ms("2023-11-14T22:13:20.000Z"), 1700000000000);
  EXPECT_EQ(messaging::cursor_instant_ms("yesterday"), std::nullopt);
  EXPECT_EQ(messaging::cursor_instant_ms("-5"), std::nullopt);
}

class Conversations : public InboxFixture {};

TEST_F(Conversations, ListClampsLimitAndFiltersStatusExactly) {
  // Row i was last active i seconds ago, so conv_1000 is the newest and must head the list. Even
  // rows are OPEN and odd ones RESOLVED, 60 of each.
  for (int i = 0; i < 120; ++i) {
    std::string n = std::to_string(1000 + i);
    add_contact(acme, "cnt_" + n, "+91" + n);
    add_conversation(acme, "conv_" + n, "cnt_" + n, now() - i, now() + 3600,
                     i % 2 ? "RESOLVED" : "OPEN");
  }
  // With 120 rows, offset 100 leaves 20 and nothing after them, so hasMore is false. The filter
  // matches the exact spelling: "OPEN" finds its 60 rows, while "open" finds none and is still
  // answered with 200. "ALL" switches the filter off. A limit of 0 or one that is no number falls
  // back to 50, whereas -5 and 500 are clamped to 1 and 100.
  struct Case {
    std::string query;
    size_t rows;
    bool has_more;
  } cases[] = {
      {"limit=0", 50, true},
      {"limit=-5", 1, true},
      {"limit=500", 100, true},
      {"limit=abc", 50, true},
      {"status=ALL&limit=100&offset=100", 20, false},
      {"status=OPEN&limit=100", 60, false},
      {"status=open", 0, false},
  };
  for (const auto& c : cases) {
    auto r = api.get("/api/conversations?" + c.query);
    ASSERT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.json()["conversations"].size(), c.rows) << c.query;
    EXPECT_EQ(r.json()["hasMore"], c.has_more) << c.query;
  }
  // Another workspace gets an empty array, not null or a missing key, so a caller can loop over it
  // unchecked.
  EXPECT_EQ(rival.get("/api/conversations").json()["conversations"], Json::array());
  // The limit and offset in the answer are the values really applied, given as numbers.
  auto first = api.get("/api/conversations?limit=2").json();
  EXPECT_EQ(first["limit"], 2);
  EXPECT_EQ(first["offset"], 0);
  const Json& c = first["conversations"][0];
  EXPECT_EQ(c["id"], "conv_1000");
  EXPECT_EQ(c["status"], "OPEN");
  EXPECT_EQ(c["contact"]["phoneNumber"], "+911000");
  // Tags and custom attributes must arrive as real JSON values, not as strings holding JSON.
  EXPECT_EQ(c["contact"]["tags"], Json::array({"VIP"}));
  EXPECT_EQ(c["contact"]["customAttributes"]["city"], "Pune");
  // The store keeps this expiry as whole seconds, but the API gives it out as text.
  EXPECT_TRUE(c["sessionExpiresAt"].is_string());
}

TEST_F(Conversations, OffsetPagesOverEqualTimesNeitherSkipNorRepeat) {
  // With equal times the order is decided by a tie-breaker alone. Without a stable one, two
  // requests could order the rows differently and the offsets would cut through different lists.
  for (int i = 0; i < 25; ++i) {
    std::string n = std::to_string(100 + i);
    add_contact(acme, "cnt_" + n, "+1" + n);
    add_conversation(acme, "conv_" + n, "cnt_" + n, now(), std::nullopt);  // all the same second
  }
  std::set<std::string> seen;
  // Offsets 0, 7, 14 and 21 give pages of 7, 7, 7 and 4 rows.
  for (int offset = 0; offset < 25; offset += 7) {
    auto page = api.get("/api/conversations?limit=7&offset=" + std::to_string(offset)).json();
    // insert().second is false for an id already seen, which catches a repeat. The final size of
    // 25 catches a skip.
    for (const auto& c : page["conversations"]) EXPECT_TRUE(seen.insert(c["id"]).second);
  }
  EXPECT_EQ(seen.size(), 25u);
}

TEST_F(Conversations, StartWithUnknownPhoneCreatesContactThenFindsIt) {
  // The outer spaces are there to be trimmed. The stored phone keeps its inner space and dash,
  // while the user id is built from the digits alone: "+91 98765-43210" becomes usr_919876543210.
  auto r = api.post("/api/conversations",
                    {{"phoneNumber", " +91 98765-43210 "}, {"customerName", " Ravi "}});
  ASSERT_EQ(r.status, 200) << r.body;
  Json conversation = r.json()["conversation"];
  EXPECT_EQ(r.json()["isExisting"], false);
  EXPECT_EQ(conversation["status"], "OPEN");
  EXPECT_EQ(conversation["lastMessageSnippet"], "Conversation started");
  EXPECT_EQ(conversation["unreadCount"], 0);
  EXPECT_TRUE(conversation["assignedUserId"].is_null());
  Json contact = conversation["contact"];
  EXPECT_EQ(contact["arattaiUserId"], "usr_919876543210");
  EXPECT_EQ(contact["phoneNumber"], "+91 98765-43210");
  EXPECT_EQ(contact["name"], "Ravi");
  EXPECT_EQ(contact["tags"], Json::array({"Direct Inbound"}));
  EXPECT_EQ(contact["customAttributes"]["sessionHoursLeft"], 48);
  std::string id = conversation["id"];
  EXPECT_TRUE(id.starts_with("conv_"));
  int64_t window =
      *db().scalar_int("SELECT session_expires_at FROM conversations WHERE id = ?1", id);
  // The window is 48 hours, 48 * 3600 = 172800 seconds, in step with the sessionHoursLeft of 48
  // above.
  EXPECT_EQ(window, now() + 172800);

  // The clock moves so that a renewed window would show: it would end 600 seconds later than the
  // stored one. Finding an existing conversation must leave its window alone.
  clock.advance_seconds(600);
  auto again = api.post("/api/conversations", {{"phoneNumber", "+91 98765-43210"}});
  EXPECT_EQ(again.json()["isExisting"], true);
  EXPECT_EQ(again.json()["conversation"]["id"], id);
  EXPECT_EQ(*db().scalar_int("SELECT session_expires_at FROM conversations WHERE id = ?1", id),
            window);
  // The second request, sent without the outer spaces, must match the first contact and not add
  // another.
  EXPECT_EQ(count_of("SELECT count(*) FROM contacts WHERE workspace_id = ?1", acme.workspace_id),
            1);
}

TEST_F(Conversations, StartRefusals) {
  // This contact exists but belongs to another workspace. It must get the same 404 and text as an
  // id that does not exist, so the answer does not tell the two apart.
  add_contact(other, "cnt_theirs", "+15550001");
  struct Case {
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {"{not json", 400, "Invalid JSON body"},
      {"{}", 400, "contactId or phoneNumber required"},
      {R"({"contactId":"cnt_theirs"})", 404, "Contact not found"},
      {R"({"contactId":"cnt_nobody"})", 404, "Contact not found"},
  };
  for (const auto& c : cases) {
    // The body goes out as raw text because a Json value could not carry the malformed first case.
    auto r = api.send("POST", "/api/conversations", c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.json()["error"], c.error) << c.body;
  }
  // The refusal must come before the insert, so no conversation may be left for the foreign
  // contact.
  EXPECT_EQ(count_of("SELECT count(*) FROM conversations WHERE contact_id = ?1", "cnt_theirs"), 0);
}

TEST_F(Conversations, PatchSetsStatusAndAssigneeOnlyWhenGiven) {
  add_contact(acme, "cnt_1", "+1");
  add_conversation(acme, "conv_1", "cnt_1", now(), std::nullopt);
  // Reads the column straight from the store and gives nullopt for NULL, so a cleared assignee
  // differs from an empty string.
  auto assignee = [&] {
    return text_of("SELECT assigned_user_id FROM conversations WHERE id = ?1", "conv_1");
  };
  auto r = api.patch(
      "/api/conversations",
      {{"conversationId", "conv_1"}, {"status", "RESOLVED"}, {"assignedUserId", "usr_a"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), (Json{{"success", true},
                            {"conversationId", "conv_1"},
                            {"status", "RESOLVED"},
                            {"assignedUserId", "usr_a"}}));
  // A key left out means "leave as it is": changing the status alone keeps usr_a assigned.
  api.patch("/api/conversations", {{"conversationId", "conv_1"}, {"status", "PENDING"}});
  EXPECT_EQ(assignee(), "usr_a");
  EXPECT_EQ(text_of("SELECT status FROM conversations WHERE id = ?1", "conv_1"), "PENDING");
  // An explicit null, unlike a missing key, clears the assignee.
  api.patch("/api/conversations", {{"conversationId", "conv_1"}, {"assignedUserId", nullptr}});
  EXPECT_EQ(assignee(), std::nullopt);

  EXPECT_EQ(api.patch("/api/conversations", {{"status", "OPEN"}}).json()["error"],
            "Missing conversationId");
  // The conversation id is real but belongs to acme, so rival gets 404. The status read afterwards
  // proves that the update did not go through before the refusal.
  auto foreign = rival.patch("/api/conversations", {{"conversationId", "conv_1"}, {"status", "X"}});
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(text_of("SELECT status FROM conversations WHERE id = ?1", "conv_1"), "PENDING");
}

class History : public InboxFixture {
 protected:
  void SetUp() override {
    // The base set-up must run first, since the rows below need its store and the acme workspace.
    InboxFixture::SetUp();
    add_contact(acme, "cnt_1", "+1");
    // The last argument is the unread count. It starts at 5 so that a reset to 0 can be told from
    // a counter that was never touched.
    add_conversation(acme, "conv_1", "cnt_1", now(), now() + 3600, "OPEN", 5);
  }
  // Every message id of the conversation, read page by page with the cursor of each answer.
  std::vector<std::string> read_all(int limit) {
    std::vector<std::string> ids;
    std::string query = "/api/conversations/conv_1/messages?limit=" + std::to_string(limit);
    // The cursor is empty for the first request, which therefore returns the newest page. The loop
    // ends on hasMore, and nextCursor is read only when another page is promised.
    for (std::string cursor;;) {
      auto page = api.get(query + cursor).json();
      std::vector<std::string> batch;
      for (const auto& m : page["messages"]) batch.push_back(m["id"]);
      // Pages come newest first, but the messages inside a page run from old to new, so an older
      // page goes in front as a block. With ids 1 to 4 and a limit of 2, the batch 3,4 is followed
      // by 1,2 and gives 1,2,3,4.
      ids.insert(ids.begin(), batch.begin(), batch.end());
      if (!page["hasMore"].get<bool>()) break;
      // The time alone cannot continue inside a second shared by several messages, so the id of
      // the border message goes along with it.
      cursor = "&before=" + page["nextCursor"]["before"].get<std::string>() +
               "&beforeId=" + page["nextCursor"]["beforeId"].get<std::string>();
    }
    return ids;
  }
};

TEST_F(History, PagesAcrossOneSecondNeitherSkipNorRepeat) {
  int64_t t = 1700000000;
  add_message(acme, "m_early", "conv_1", t - 5);
  // Seven messages share one second and go in out of id order, so reading them back in insertion
  // order would fail.
  for (const char* id : {"m_c", "m_a", "m_e", "m_b", "m_d", "m_g", "m_f"})
    add_message(acme, id, "conv_1", t);
  add_message(acme, "m_late", "conv_1", t + 1);
  std::vector<std::string> expected = {"m_early", "m_a", "m_b", "m_c",   "m_d",
                                       "m_e",     "m_f", "m_g", "m_late"};
  // Limits 1 to 4 put page borders inside the shared second, while 100 reads it all at once. With
  // 9 messages, a limit of 3 also ends on a full page that must still report hasMore as false.
  for (int limit : {1, 2, 3, 4, 100}) EXPECT_EQ(read_all(limit), expected) << limit;
}

TEST_F(History, BeforeInSecondsOrMillisecondsSelectsTheSameMessages) {
  add_message(acme, "m_1", "conv_1", 1699999990);
  add_message(acme, "m_2", "conv_1", 1700000000);
  add_message(acme, "m_3", "conv_1", 1700000010);
  // The three spellings name one instant, exactly that of m_2. The bound is exclusive, so only m_1
  // is older and nothing remains after it.
  for (const char* before : {"1700000000", "1700000000000", "2023-11-14T22:13:20Z"}) {
    auto page = api.get(std::string("/api/conversations/conv_1/messages?before=") + before).json();
    ASSERT_EQ(page["messages"].size(), 1u) << before;
    EXPECT_EQ(page["messages"][0]["id"], "m_1");
    EXPECT_EQ(page["hasMore"], false);
  }
  // Without a cursor the newest two are chosen, yet they are listed oldest first.
  auto newest = api.get("/api/conversations/conv_1/messages?limit=2").json();
  EXPECT_EQ(newest["messages"][0]["id"], "m_2");
  EXPECT_EQ(newest["messages"][1]["id"], "m_3");
  EXPECT_EQ(newest["messages"][1]["direction"], "INBOUND");
  EXPECT_EQ(newest["messages"][1]["createdAt"], "2023-11-14T22:13:30.000Z");
  EXPECT_EQ(newest["hasMore"], true);
}

TEST_F(History, ReadingAnyPageResetsUnreadButNotAnotherWorkspaces) {
  // Adding rows through the fixture does not move the counter, so it still stands at the prepared
  // 5.
  for (int i = 0; i < 4; ++i) add_message(acme, "m_" + std::to_string(i), "conv_1", now() + i);
  auto unread = [&] {
    return *db().scalar_int("SELECT unread_count FROM conversations WHERE id = ?1", "conv_1");
  };
  // A foreign conversation is answered like an empty one, with 200 and no messages, and must not
  // reset the owner's counter.
  auto foreign = rival.get("/api/conversations/conv_1/messages");
  EXPECT_EQ(foreign.status, 200);
  EXPECT_EQ(foreign.json()["messages"], Json::array());
  EXPECT_EQ(foreign.json()["hasMore"], false);
  EXPECT_EQ(unread(), 5);

  auto missing = api.get("/api/conversations/conv_nope/messages").json();
  EXPECT_EQ(missing["messages"], Json::array());

  // This page holds only m_0 and m_1, as m_2 lies on the exclusive bound. Reading it clears the
  // whole counter all the same, although two newer messages were not returned.
  api.get("/api/conversations/conv_1/messages?before=" + std::to_string(now() + 2));
  EXPECT_EQ(unread(), 0);

  // A client without a session is refused outright and does not get the empty page that a foreign
  // workspace sees.
  TestClient anonymous = client();
  auto refused = anonymous.get("/api/conversations/conv_1/messages");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.json()["code"], "RLS_VIOLATION");
}

}  // namespace
}  // namespace vornic::testing
