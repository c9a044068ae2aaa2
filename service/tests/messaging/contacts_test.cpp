// Contacts: the book with window states and memberships, consent reconciliation, creates and
// imports with their defaults, edits with consent, deletes.
#include <gtest/gtest.h>

#include "messaging/inbox_fixture.h"
#include "messaging/service_window.h"
#include "store/db.h"

namespace vornic::testing {
namespace {

TEST(ServiceWindow, StatesAndHoursLeft) {
  // Expiry times are in seconds while the current time is passed in milliseconds, so both forms
  // are kept here.
  int64_t now_ms = 1700000000000;
  int64_t now = now_ms / 1000;
  // Hours left are rounded up: 90 minutes give 2 and 10 minutes give 1. Exactly three hours still
  // count as EXPIRING_SOON, four are ACTIVE, and an expiry equal to now, in the past or absent
  // gives EXPIRED with 0.
  struct Case {
    std::optional<int64_t> expires_at;
    const char* status;
    int64_t hours;
  } cases[] = {
      {now + 3 * 3600, "EXPIRING_SOON", 3},
      {now + 90 * 60, "EXPIRING_SOON", 2},
      {now + 10 * 60, "EXPIRING_SOON", 1},
      {now + 4 * 3600, "ACTIVE", 4},
      {now + 47 * 3600, "ACTIVE", 47},
      {now, "EXPIRED", 0},
      {now - 60, "EXPIRED", 0},
      {std::nullopt, "EXPIRED", 0},
  };
  for (const auto& c : cases) {
    auto state = messaging::window_state(c.expires_at, now_ms);
    // The offset from now is printed to show which case failed.
    EXPECT_EQ(state.status, c.status) << c.expires_at.value_or(0) - now;
    EXPECT_EQ(state.hours_left, c.hours) << c.expires_at.value_or(0) - now;
  }
  // window_is_open still says yes in the very second of expiry, although window_state already
  // reports EXPIRED for it. One second later both agree.
  EXPECT_TRUE(messaging::window_is_open(now, now_ms));
  EXPECT_FALSE(messaging::window_is_open(now - 1, now_ms));
  EXPECT_FALSE(messaging::window_is_open(std::nullopt, now_ms));
}

class Contacts : public InboxFixture {
 protected:
  // Reads through the route, so it sees what a client sees, and the read also reconciles
  // memberships as a side effect. An id that is not listed gives a null Json.
  Json listed(const std::string& id) {
    Json contacts = api.get("/api/contacts").json()["contacts"];
    for (const auto& c : contacts)
      if (c["id"] == id) return c;
    return nullptr;
  }
  // Joins status and reason into one text, so "SUBSCRIBED:" means no reason is stored. The
  // coalesce is needed because in SQL joining a text with NULL gives NULL.
  std::optional<std::string> membership(const std::string& id) {
    return text_of(
        "SELECT status || ':' || coalesce(unsubscribe_reason, '') FROM "
        "audience_list_members WHERE id = ?1",
        id);
  }
};

TEST_F(Contacts, BookListsWindowLastMessageAndAudiencesNewestUpdateFirst) {
  // Stored in the order old, new, mid, so neither insertion order nor its reverse could pass for
  // the expected new, mid, old.
  add_contact(acme, "cnt_old", "+1", "Old", now() - 100);
  add_contact(acme, "cnt_new", "+2", "New", now());
  add_contact(acme, "cnt_mid", "+3", "Mid", now() - 50);
  add_conversation(acme, "conv_new", "cnt_new", now() - 10, now() + 3 * 3600);
  add_membership(acme, "aud_1", "mem_1", "cnt_new", "SUBSCRIBED");
  // Belongs to another workspace; the size check of 3 fails if it leaks into the list.
  add_contact(other, "cnt_theirs", "+4");

  auto r = api.get("/api/contacts");
  ASSERT_EQ(r.status, 200) << r.body;
  Json contacts = r.json()["contacts"];
  ASSERT_EQ(contacts.size(), 3u);
  EXPECT_EQ(contacts[0]["id"], "cnt_new");
  EXPECT_EQ(contacts[1]["id"], "cnt_mid");
  EXPECT_EQ(contacts[2]["id"], "cnt_old");
  const Json& c = contacts[0];
  EXPECT_EQ(c["conversationId"], "conv_new");
  EXPECT_EQ(c["sessionStatus"], "EXPIRING_SOON");
  EXPECT_EQ(c["sessionHoursLeft"], 3);
  // This text is never passed in the test; it comes from what add_conversation stores.
  EXPECT_EQ(c["lastMessage"], "last words");
  EXPECT_TRUE(c["lastMessageTime"].is_string());
  EXPECT_EQ(c["audiences"], (Json::array({{{"id", "mem_1"},
                                           {"listId", "aud_1"},
                                           {"listName", "Newsletter"},
                                           {"status", "SUBSCRIBED"}}})));
  EXPECT_EQ(c["tags"], Json::array({"VIP"}));
  EXPECT_EQ(c["marketingConsent"], "OPTED_IN");
  // A contact without a conversation has no window, which reads as expired with no hours left.
  EXPECT_EQ(contacts[2]["sessionStatus"], "EXPIRED");
  EXPECT_EQ(contacts[2]["sessionHoursLeft"], 0);
  EXPECT_TRUE(contacts[2]["conversationId"].is_null());
  EXPECT_EQ(contacts[2]["audiences"], Json::array());
}

TEST_F(Contacts, BookIsValidJsonWhateverTheStoredText) {
  // Holds characters that JSON must escape, a control character, a valid two-byte UTF-8 letter and
  // a stray 0xFF byte. The space after \x01 matters: the "caf" that follows is made of hex digits
  // and would be taken into the escape.
  std::string name = "Q\"uote \\ back\nline\ttab\x01 caf\xC3\xA9 bad\xFF";
  // The tags are encoded twice, a JSON string whose content is a JSON array, and the custom
  // attributes are no JSON at all.
  db().execute(
      "INSERT INTO contacts (id, workspace_id, arattai_user_id, name, tags, custom_attributes, "
      "created_at, updated_at) VALUES ('cnt_odd', ?1, 'u1', ?2, ?3, 'not json', 0, 0)",
      acme.workspace_id, name, std::string(R"("[\"Twice\"]")"));
  auto r = api.get("/api/contacts");
  ASSERT_EQ(r.status, 200);
  Json c = r.json()["contacts"][0];
  // The stray byte comes back as U+FFFD, the bytes EF BF BD, while the rest of the name survives
  // unchanged.
  EXPECT_EQ(c["name"], "Q\"uote \\ back\nline\ttab\x01 caf\xC3\xA9 bad\xEF\xBF\xBD");
  // The outer string is unwrapped to reach the array; attributes that cannot be parsed become an
  // empty object instead of failing the whole list.
  EXPECT_EQ(c["tags"], Json::array({"Twice"}));
  EXPECT_EQ(c["customAttributes"], Json::object());
  EXPECT_TRUE(c["phoneNumber"].is_null());
  EXPECT_EQ(c["createdAt"], "1970-01-01T00:00:00.000Z");
}

TEST_F(Contacts, ReadingReconcilesMembershipsWithConsent) {
  // Each contact gets a membership that contradicts its consent, one in each direction.
  add_contact(acme, "cnt_out", "+1", "Out", {}, "OPTED_OUT");
  add_contact(acme, "cnt_in", "+2", "In", {}, "OPTED_IN");
  add_membership(acme, "aud_1", "mem_out", "cnt_out", "SUBSCRIBED");
  add_membership(acme, "aud_1", "mem_in", "cnt_in", "UNSUBSCRIBED");
  // A plain read is what writes the correction: consent wins over the membership status.
  ASSERT_EQ(api.get("/api/contacts").status, 200);
  // The reason STOP marks a change made by this reconciliation; an edit through the route stores
  // MANUAL_CRM instead.
  EXPECT_EQ(membership("mem_out"), "UNSUBSCRIBED:STOP");
  EXPECT_EQ(membership("mem_in"), "SUBSCRIBED:");
}

TEST_F(Contacts, SingleCreateFillsDefaultsAndUpdatesAnExistingId) {
  auto r = api.post("/api/contacts", {{"name", " Meera "}, {"phoneNumber", " +919800000001 "}});
  ASSERT_EQ(r.status, 200) << r.body;
  Json contact = r.json()["contact"];
  EXPECT_EQ(contact["name"], "Meera");
  EXPECT_EQ(contact["phoneNumber"], "+919800000001");
  // These defaults belong to a single create; an import fills in "Imported" and "India" instead.
  EXPECT_EQ(contact["tags"], Json::array({"General"}));
  EXPECT_EQ(contact["customAttributes"]["city"], "Global");
  EXPECT_EQ(contact["customAttributes"]["vipTier"], "Standard");
  EXPECT_EQ(contact["source"], "DIRECT");
  EXPECT_TRUE(contact["arattaiUserId"].get<std::string>().starts_with("usr_"));
  EXPECT_TRUE(contact["id"].get<std::string>().starts_with("cnt_"));

  // A single "tag" becomes a list of one and replaces the default, and "company" is moved into the
  // custom attributes.
  auto tagged =
      api.post("/api/contacts",
               {{"name", "B"}, {"phoneNumber", "+2"}, {"tag", "Lead"}, {"company", "Initech"}});
  EXPECT_EQ(tagged.json()["contact"]["tags"], Json::array({"Lead"}));
  EXPECT_EQ(tagged.json()["contact"]["customAttributes"]["company"], "Initech");

  // Posting an id that the workspace already has updates that contact, so three posts leave two
  // rows.
  auto same_id = api.post("/api/contacts", {{"id", contact["id"]},
                                            {"name", "Meera K"},
                                            {"phoneNumber", "+919800000009"},
                                            {"tags", {"Gold"}}});
  ASSERT_EQ(same_id.status, 200) << same_id.body;
  EXPECT_EQ(same_id.json()["contact"]["name"], "Meera K");
  EXPECT_EQ(text_of("SELECT phone_number FROM contacts WHERE id = ?1", contact["id"]),
            "+919800000009");
  EXPECT_EQ(count_of("SELECT count(*) FROM contacts WHERE workspace_id = ?1", acme.workspace_id),
            2);
}

TEST_F(Contacts, CreateRefusals) {
  // Its id is used below to show that a create cannot take over a contact of another workspace.
  add_contact(other, "cnt_theirs", "+4", "Theirs");
  // A name of blanks counts as missing because it is trimmed before the check.
  struct Case {
    Json body;
    int status;
    std::string error;
  } cases[] = {
      {{{"name", "No phone"}}, 400, "Missing required contact fields: name, phoneNumber"},
      {{{"phoneNumber", "+1"}, {"name", "  "}},
       400,
       "Missing required contact fields: name, phoneNumber"},
      {{{"id", "cnt_theirs"}, {"name", "Mine"}, {"phoneNumber", "+5"}},
       409,
       "A contact with this id or Arattai user id already exists."},
  };
  for (const auto& c : cases) {
    auto r = api.post("/api/contacts", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.json()["error"], c.error) << c.body;
    EXPECT_EQ(r.json()["success"], false);
  }
  EXPECT_EQ(api.send("POST", "/api/contacts", "").json()["error"], "Missing request body");
  // The 409 must leave the other workspace's row as it was.
  EXPECT_EQ(text_of("SELECT name FROM contacts WHERE id = ?1", "cnt_theirs"), "Theirs");
}

TEST_F(Contacts, ImportSkipsIncompleteElementsAndUpdatesByPhone) {
  add_contact(acme, "cnt_known", "+91 1111", "Known");
  // The second element has no name and is skipped without failing the rest: 3 stored and 1 skipped
  // make the 4 sent.
  Json elements = Json::array({
      {{"name", "Asha"}, {"phoneNumber", "+919811111111"}},
      {{"phoneNumber", "+919822222222"}},
      {{"name", "Bo"}, {"phoneNumber", "+919833333333"}, {"city", "Chennai"}, {"tags", {"X"}}},
      {{"id", "cnt_known"}, {"name", "Known Again"}, {"phoneNumber", "+91 1111"}},
  });
  auto r = api.post("/api/contacts", {{"contacts", elements}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["count"], 3);
  EXPECT_EQ(r.json()["skipped"], 1);
  Json stored = r.json()["contacts"];
  // The answer holds just the stored contacts, so stored[1] is the third element sent, not the
  // second.
  EXPECT_EQ(stored[0]["tags"], Json::array({"Imported"}));
  EXPECT_EQ(stored[0]["customAttributes"]["city"], "India");
  // Without a given user id, one is built from the digits of the phone: "+919811111111" becomes
  // "usr_919811111111".
  EXPECT_EQ(stored[0]["arattaiUserId"], "usr_919811111111");
  EXPECT_EQ(stored[1]["customAttributes"]["city"], "Chennai");
  EXPECT_EQ(stored[1]["tags"], Json::array({"X"}));
  EXPECT_EQ(stored[2]["id"], "cnt_known");
  EXPECT_EQ(text_of("SELECT name FROM contacts WHERE id = ?1", "cnt_known"), "Known Again");

  // The same phones again: found through their Arattai user ids, updated rather than doubled.
  auto again = api.post("/api/contacts",
                        {{"contacts", {{{"name", "Asha R"}, {"phoneNumber", "+919811111111"}}}}});
  EXPECT_EQ(again.json()["count"], 1);
  // The three are the known contact, Asha and Bo; the repeated import added none.
  EXPECT_EQ(count_of("SELECT count(*) FROM contacts WHERE workspace_id = ?1", acme.workspace_id),
            3);
}

TEST_F(Contacts, EditMovesMembershipsWithConsent) {
  add_contact(acme, "cnt_1", "+1", "Asha");
  // Two lists, to show that a change of consent reaches each membership of the contact.
  add_membership(acme, "aud_1", "mem_1", "cnt_1", "SUBSCRIBED");
  add_membership(acme, "aud_2", "mem_2", "cnt_1", "SUBSCRIBED");

  auto r = api.put("/api/contacts", {{"id", "cnt_1"},
                                     {"marketingConsent", "OPTED_OUT"},
                                     {"name", "Asha R"},
                                     {"tags", {"A", "B"}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), (Json{{"success", true}}));
  // Checked before any read of the contact list, because that read reconciles memberships too and
  // could hide an edit that failed to move them.
  EXPECT_EQ(membership("mem_1"), "UNSUBSCRIBED:MANUAL_CRM");
  EXPECT_EQ(membership("mem_2"), "UNSUBSCRIBED:MANUAL_CRM");
  Json c = listed("cnt_1");
  EXPECT_EQ(c["name"], "Asha R");
  EXPECT_EQ(c["phoneNumber"], "+1");  // not sent, kept
  EXPECT_EQ(c["tags"], Json::array({"A", "B"}));
  EXPECT_EQ(c["marketingConsent"], "OPTED_OUT");
  EXPECT_TRUE(c["optedOutAt"].is_string());

  // Opting in again restores both memberships and clears the reason, once more with no list read
  // in between.
  api.put("/api/contacts", {{"id", "cnt_1"}, {"marketingConsent", "OPTED_IN"}});
  EXPECT_EQ(membership("mem_1"), "SUBSCRIBED:");
  EXPECT_EQ(membership("mem_2"), "SUBSCRIBED:");
}

TEST_F(Contacts, EditAndDeleteRefusals) {
  add_contact(acme, "cnt_1", "+1", "Asha");
  // Gives the contact a conversation and a message, so that the delete further down has dependent
  // rows to remove.
  add_conversation(acme, "conv_1", "cnt_1", now(), std::nullopt);
  add_message(acme, "m_1", "conv_1", now());
  struct Case {
    Json body;
    int status;
    std::string error;
  } edits[] = {
      {{{"name", "x"}}, 400, "Missing contact ID"},
      {{{"id", "cnt_1"}, {"marketingConsent", "MAYBE"}},
       400,
       "marketingConsent must be OPTED_IN or OPTED_OUT"},
      {{{"id", "cnt_1"}, {"tags", "VIP"}}, 400, "tags must be a list of texts"},
      {{{"id", "cnt_nobody"}, {"name", "x"}}, 404, "Contact not found"},
  };
  for (const auto& c : edits) {
    auto r = api.put("/api/contacts", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.json()["error"], c.error) << c.body;
  }
  // To the rival the contact does not exist: the answer is 404, just as for the unknown id above.
  EXPECT_EQ(rival.put("/api/contacts", {{"id", "cnt_1"}, {"name", "Stolen"}}).status, 404);
  EXPECT_EQ(rival.del("/api/contacts?id=cnt_1").status, 404);
  EXPECT_EQ(text_of("SELECT name FROM contacts WHERE id = ?1", "cnt_1"), "Asha");

  EXPECT_EQ(api.del("/api/contacts").json()["error"], "Missing contact id");
  EXPECT_EQ(api.del("/api/contacts?id=cnt_1").status, 200);
  // Deleting the contact also removes the messages of its conversation.
  EXPECT_EQ(count_of("SELECT count(*) FROM messages WHERE conversation_id = ?1", "conv_1"), 0);
  // A repeated delete finds nothing and says so, instead of reporting success again.
  EXPECT_EQ(api.del("/api/contacts?id=cnt_1").status, 404);
}

}  // namespace
}  // namespace vornic::testing
