// Canned responses: the starter set (written once, from the brand), creates and deletes.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "messaging/canned_responses.h"
#include "messaging/inbox_fixture.h"
#include "store/db.h"

namespace vornic::testing {
namespace {

// Needs no database: the starter texts are computed from the brand alone. Without one, "our team"
// and "our support desk" stand in for the name and the contact address.
TEST(StarterResponses, FollowTheBrandOrItsAbsence) {
  auto bare = messaging::starter_responses({});
  ASSERT_EQ(bare.size(), 4u);
  EXPECT_EQ(bare[0].title, "Welcome & Greeting (our team)");
  EXPECT_EQ(bare[1].message,
            "our team is dedicated to building scalable, high-performance customer solutions.");
  EXPECT_EQ(bare[2].message, "You can reach our official team directly at our support desk.");

  // The values are, in order, name, website, email, phone and description, as the expected texts
  // below show.
  auto brand = messaging::starter_responses(
      {"Acme", "https://acme.test", "help@acme.test", "+91 80 1234", "We make anvils."});
  EXPECT_EQ(brand[0].message,
            "Hello! Thank you for contacting Acme. How can we assist you with your inquiry today?");
  EXPECT_EQ(brand[1].title, "About Acme");
  // The brand's description replaces the stock sentence, and the website is added behind it. The
  // bare text above has no "Learn more" part because there is no link to give.
  EXPECT_EQ(brand[1].message, "We make anvils. Learn more: https://acme.test");
  // The phone part appears here because a number is set; without one the sentence ends after the
  // contact address.
  EXPECT_EQ(brand[2].message,
            "You can reach our official team directly at help@acme.test or by phone at +91 80 "
            "1234.");
  EXPECT_EQ(brand[3].shortcut, "hours");
}

class CannedResponses : public InboxFixture {
 protected:
  // Counts acme's rows alone, so starters written for another workspace do not disturb it.
  int64_t stored() {
    return count_of("SELECT count(*) FROM canned_responses WHERE workspace_id = ?1",
                    acme.workspace_id);
  }
};

TEST_F(CannedResponses, ConcurrentFirstReadsWriteTheStartersOnce) {
  std::vector<std::thread> readers;
  // Sized before the threads start, so each thread writes its own element and the vector never
  // moves. That makes a lock unnecessary.
  std::vector<long> statuses(8);
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing i while the thread runs.
    // Each thread also signs in with its own client, so no session is shared.
    readers.emplace_back([&, i] {
      TestClient c = client();
      sign_in(c, acme);
      statuses[i] = c.get("/api/canned-responses").status;
    });
  }
  // The statuses may be read only after every thread has been joined.
  for (auto& t : readers) t.join();
  for (long s : statuses) EXPECT_EQ(s, 200);
  // Eight readers that each wrote the set would leave 32 rows; four means that one write won.
  EXPECT_EQ(stored(), 4);
  auto list = api.get("/api/canned-responses").json()["cannedResponses"];
  std::set<std::string> shortcuts;
  for (const auto& r : list) {
    shortcuts.insert(r["shortcut"]);
    // A starter's id ends in its shortcut, for example "_welcome".
    EXPECT_TRUE(r["id"].get<std::string>().ends_with("_" + r["shortcut"].get<std::string>()));
    EXPECT_EQ(r["type"], "TEXT");
  }
  EXPECT_EQ(shortcuts, (std::set<std::string>{"welcome", "about", "contact", "hours"}));
}

TEST_F(CannedResponses, StartersComeBackWithNewIdsOnceAllAreDeleted) {
  // The profile must be stored before the first read, because that read writes the starters with
  // the brand name already filled in.
  db().execute(
      "INSERT INTO brand_profiles (id, workspace_id, business_name, updated_at) "
      "VALUES ('brnd_1', ?1, 'Acme', 0)",
      acme.workspace_id);
  auto first = api.get("/api/canned-responses").json()["cannedResponses"];
  ASSERT_EQ(first.size(), 4u);
  std::set<std::string> old_ids;
  for (const auto& r : first) {
    old_ids.insert(r["id"]);
    if (r["shortcut"] == "welcome") EXPECT_EQ(r["title"], "Welcome & Greeting (Acme)");
  }
  // Time moves on so that the second set is written at a later moment than the first.
  clock.advance_seconds(1);
  for (const auto& id : old_ids) {
    auto r = api.del("/api/canned-responses?id=" + id);
    EXPECT_EQ(r.json(), (Json{{"success", true}, {"deletedId", id}}));
  }
  // The list is empty at this point, and that alone makes the read write the starters again, this
  // time under ids that were not used before.
  auto again = api.get("/api/canned-responses").json()["cannedResponses"];
  ASSERT_EQ(again.size(), 4u);
  for (const auto& r : again) EXPECT_FALSE(old_ids.count(r["id"]));
}

TEST_F(CannedResponses, CreateNormalisesAndKeepsDuplicates) {
  // This read writes the four starters first, so the list ends up with 4 + 1 + 1 = 6 entries.
  api.get("/api/canned-responses");
  // The clock moves before each create, so no two share a time and the newest-first order is
  // definite.
  clock.advance_seconds(1);
  Json metadata = {{"location", {{"name", "Shop"}, {"latitude", "12.9"}}}};
  // Normalising trims the blanks, drops the leading slash and lowers the case, so " /Refund "
  // becomes "refund"; the type goes to upper case instead.
  auto r = api.post("/api/canned-responses", {{"shortcut", " /Refund "},
                                              {"title", " Refund policy "},
                                              {"message", " 30 days "},
                                              {"type", "location"},
                                              {"metadata", metadata}});
  ASSERT_EQ(r.status, 200) << r.body;
  Json saved = r.json()["cannedResponse"];
  EXPECT_EQ(saved["shortcut"], "refund");
  EXPECT_EQ(saved["title"], "Refund policy");
  EXPECT_EQ(saved["message"], "30 days");
  EXPECT_EQ(saved["type"], "LOCATION");
  EXPECT_EQ(saved["metadata"], metadata);
  clock.advance_seconds(1);
  // The same shortcut again adds a second entry rather than replacing the first. Type and message
  // are left out to show their defaults, TEXT and an empty text.
  api.post("/api/canned-responses", {{"shortcut", "refund"}, {"title", "Another"}});
  auto list = api.get("/api/canned-responses").json()["cannedResponses"];
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0]["title"], "Another");  // newest first
  EXPECT_EQ(list[0]["type"], "TEXT");
  EXPECT_EQ(list[0]["message"], "");
  EXPECT_EQ(list[1]["shortcut"], "refund");
}

TEST_F(CannedResponses, Refusals) {
  // A lone slash is empty once normalised, so it counts as a missing shortcut.
  auto blank = api.post("/api/canned-responses", {{"shortcut", "/"}, {"title", "x"}});
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.json()["error"], "Shortcut keyword and title are required");
  EXPECT_EQ(api.send("POST", "/api/canned-responses", "nope").json()["error"], "Invalid JSON body");
  EXPECT_EQ(api.del("/api/canned-responses").json()["error"], "Canned response ID is required");

  // Without this read acme would have no rows yet, and the query below would find no id to
  // dereference.
  api.get("/api/canned-responses");
  std::string id =
      *text_of("SELECT id FROM canned_responses WHERE workspace_id = ?1", acme.workspace_id);
  // An id from another workspace is answered like an unknown one, and the count after it shows
  // that nothing was deleted.
  EXPECT_EQ(rival.del("/api/canned-responses?id=" + id).status, 404);
  EXPECT_EQ(stored(), 4);
  auto theirs = rival.get("/api/canned-responses").json()["cannedResponses"];
  // The rival's own first read gives it starters of its own, not acme's.
  for (const auto& r : theirs) EXPECT_EQ(r["workspaceId"], other.workspace_id);
  // Naming a foreign workspace outright is refused with 403, unlike the 404 for a foreign id.
  auto cross = rival.get("/api/canned-responses?workspaceId=" + acme.workspace_id);
  EXPECT_EQ(cross.status, 403);
  EXPECT_EQ(cross.json()["code"], "RLS_VIOLATION");
}

}  // namespace
}  // namespace vornic::testing
