// Events kept while ingestion is paused or after a failure, and their replay in arrival order
// through the same pipeline.
#include <gtest/gtest.h>

#include <thread>

#include "core/http_client.h"
#include "http/context.h"
#include "messaging/event_buffer.h"
#include "messaging/inbound_fixture.h"
#include "store/db.h"

namespace vornic::testing {
namespace {

// Checks that inbound events which cannot be processed at once wait in inbound_event_buffer and
// later become messages in the order they came. Tests open or close ingestion with set_ingestion,
// send events with deliver, and move the clock to make a retry due. The backlog drains in two
// ways: by an explicit replay, or by a new delivery that finds ingestion open and lets the waiting
// events go first. Failures are provoked in the store itself, by a trigger that rejects a chosen
// text.
class EventBuffer : public InboundFixture {
 protected:
  // Replays on the test's own store connection, as the scheduled runner does.
  messaging::ReplayReport replay(messaging::ReplayOptions options = {}) {
    // The request carries no event: what gets replayed comes from the store. The context shares
    // the fixture's clock, so advancing it decides which retries are due.
    http::Request request;
    request.method = "POST";
    HttpClient http(true);
    http::Context context(request, db(), settings, clock, http);
    return messaging::replay_buffered_events(context, options);
  }

  // Parked events stay in this table and are counted too.
  int64_t kept() { return count("SELECT COUNT(*) FROM inbound_event_buffer"); }

  // Makes the store refuse inbound messages whose text is `text`.
  void refuse_text(const std::string& text) {
    // ABORT undoes the insert and raises the given message, which a test later finds in
    // last_error. The text is pasted into the SQL as it stands, so it must hold no single quote.
    // The trigger stays until it is dropped by name.
    db().exec("CREATE TRIGGER refuse_inbound BEFORE INSERT ON messages WHEN NEW.content = '" +
              text + "' BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
  }
};

TEST_F(EventBuffer, PausedEventsAreKeptWholeAndReplayedInArrivalOrder) {
  set_ingestion(false);
  // Taken before the clock moves, because the session window is later measured from this moment.
  int64_t arrival = clock.now_seconds();
  std::vector<TestResponse> answers;
  answers.push_back(deliver(customer_message("a1", "u1", "one")));
  answers.push_back(deliver(customer_message("a2", "u1", "two")));
  // A wrong secret gets the same "buffered" answer as a good one while ingestion is paused. The
  // verdict shows after the replay, when no message has been made from this event.
  answers.push_back(
      deliver(customer_message("forged", "u1", "evil").dump(), "conversation", "not-the-secret"));
  // The receipt refers to a1 and arrives after it. Replayed ahead of a1, it would find no message
  // to mark as read.
  answers.push_back(deliver(Json{{"event", "chat.message.read"},
                                 {"company_id", kCompanyId},
                                 {"entity", {{"ack_key", "a1"}}}}));
  answers.push_back(deliver(customer_message("a3", "u1", "three")));
  for (const auto& r : answers) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json()["status"], "buffered") << r.body;
    EXPECT_EQ(r.json()["message"],
              "Inbound webhook accepted and buffered during degraded mode maintenance.");
    EXPECT_TRUE(r.json()["acknowledged"].get<bool>());
  }
  // Only the captures and the kept events.
  EXPECT_EQ(count("SELECT COUNT(*) FROM arattai_webhook_debug_logs"), 5);
  EXPECT_EQ(kept(), 5);
  // Neither count can be negative, so a sum of zero proves both tables empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts") + count("SELECT COUNT(*) FROM messages"), 0);
  // A replay while ingestion is still paused reports the closed gate and leaves the buffer as it
  // was.
  EXPECT_TRUE(replay().gate_closed);
  EXPECT_EQ(kept(), 5);

  set_ingestion(true);
  // An hour passes between arrival and replay. A window counted from the replay would come out at
  // 176400 seconds after arrival instead of 172800.
  clock.advance_seconds(3600);
  auto report = replay();
  // The forged event and the receipt count as replayed too: they are dealt with and leave the
  // buffer, though neither adds a message.
  EXPECT_EQ(report.replayed, 5);
  EXPECT_EQ(report.remaining, 0);
  EXPECT_EQ(kept(), 0);
  EXPECT_EQ(text("SELECT group_concat(content, ',') FROM (SELECT content FROM messages ORDER BY "
                 "rowid)"),
            "one,two,three");
  // Arrival, not replay, opened the window; the read receipt found its message.
  EXPECT_EQ(text("SELECT last_message_snippet || ' ' || unread_count || ' ' || "
                 "(session_expires_at - " +
                 std::to_string(arrival) + ") FROM conversations"),
            "three 3 172800");
  EXPECT_EQ(text("SELECT status FROM messages WHERE arattai_message_id = 'a1'"), "READ");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE arattai_message_id = 'forged'"), 0);
  // The captures now say where each event went and whether it verified.
  EXPECT_EQ(text("SELECT group_concat(signature_verified, '') FROM (SELECT signature_verified "
                 "FROM arattai_webhook_debug_logs ORDER BY rowid)"),
            "11011");
  // The forged event's capture is tied to the workspace as well, although its signature did not
  // verify.
  EXPECT_EQ(count("SELECT COUNT(*) FROM arattai_webhook_debug_logs WHERE workspace_id = '" +
                  tenant.workspace_id + "'"),
            5);
}

TEST_F(EventBuffer, FirstRequestAfterReopeningGoesBehindTheBacklog) {
  subscribe("[\"message.received\"]");
  set_ingestion(false);
  deliver(customer_message("a1", "u1", "one"));
  deliver(customer_message("a2", "u1", "two"));
  set_ingestion(true);
  // No replay is called here. This delivery itself has to work off a1 and a2 before its own event.
  auto r = deliver(customer_message("a3", "u1", "three"));
  ASSERT_TRUE(r.json()["success"].get<bool>()) << r.body;
  // The answer must carry the id of the caller's own message, not of one from the backlog handled
  // in the same request.
  EXPECT_EQ(text("SELECT content FROM messages WHERE id = '" +
                 r.json()["messageId"].get<std::string>() + "'"),
            "three");
  EXPECT_EQ(text("SELECT last_message_snippet || ' ' || unread_count FROM conversations"),
            "three 3");
  EXPECT_EQ(kept(), 0);
  std::vector<std::string> delivered;
  // Subscribers must be told in the same order in which the messages were stored.
  for (const auto& d : endpoint.requests("POST", "/hook")) {
    delivered.push_back(d.json()["data"]["message"]["content"]);
  }
  EXPECT_EQ(delivered, (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(EventBuffer, AFailedEventIsKeptAndRetriedLater) {
  refuse_text("boom");
  // The sender still gets 200 with a warning, since the event is kept for a later try.
  auto r = deliver(customer_message("a1", "u1", "boom"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["warning"], "Processed with fallback");
  // Nothing half-done: no contact without its message.
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 0);
  // The failed delivery itself counts as the first attempt.
  EXPECT_EQ(text("SELECT reason || ' ' || attempts || ' ' || last_error FROM "
                 "inbound_event_buffer"),
            "RETRY 1 disk on fire");
  // Its capture is kept with it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM arattai_webhook_debug_logs"), 1);

  // Not due yet: later events are not held up behind it.
  EXPECT_TRUE(deliver(customer_message("a2", "u2", "fine")).json()["success"].get<bool>());
  EXPECT_EQ(replay().replayed, 0);

  // With the cause gone, 31 seconds are enough for the first retry to fall due.
  db().exec("DROP TRIGGER refuse_inbound");
  clock.advance_seconds(31);
  EXPECT_EQ(replay().replayed, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE content = 'boom'"), 1);
  EXPECT_EQ(kept(), 0);
}

TEST_F(EventBuffer, AnEventThatKeepsFailingIsParked) {
  refuse_text("boom");
  deliver(customer_message("a1", "u1", "boom"));
  int parked = 0;
  // The delivery was attempt one, so four more failures bring the count to five and park the
  // event. The rounds after that must not touch it, which is why the sum stays at 1 and attempts
  // at 5.
  for (int i = 0; i < 6; ++i) {
    clock.advance_seconds(7200);
    parked += replay().parked;
  }
  EXPECT_EQ(parked, 1);
  EXPECT_EQ(text("SELECT attempts || ' ' || parked FROM inbound_event_buffer"), "5 1");
  // A parked event no longer holds anything up.
  EXPECT_TRUE(deliver(customer_message("a2", "u1", "fine")).json()["success"].get<bool>());
}

TEST_F(EventBuffer, ConcurrentReplaysTakeEachEventOnce) {
  set_ingestion(false);
  // One sender means one conversation, so the threads compete for the same row as well as for the
  // events.
  for (int i = 0; i < 40; ++i) {
    deliver(customer_message("a" + std::to_string(i), "u1", "m" + std::to_string(i)));
  }
  set_ingestion(true);
  std::vector<std::thread> replayers;
  std::atomic<int> replayed{0};
  for (int t = 0; t < 4; ++t) {
    replayers.emplace_back([&] {
      // Each thread opens its own connection to the same database file, so the threads meet in the
      // store and not on a shared handle.
      store::Db own(settings.db_path, "NORMAL");
      http::Request request;
      HttpClient http(true);
      http::Context context(request, own, settings, clock, http);
      replayed += messaging::replay_buffered_events(context).replayed;
    });
  }
  // The threads hold references to locals of this test, so they must end before the results are
  // read.
  for (auto& t : replayers) t.join();
  // A total of 40 alone could hide one event taken twice and another missed, so messages and the
  // unread count are checked too. The last snippet, m39, shows that arrival order held across
  // threads.
  EXPECT_EQ(replayed.load(), 40);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 40);
  EXPECT_EQ(count("SELECT unread_count FROM conversations"), 40);
  EXPECT_EQ(text("SELECT last_message_snippet FROM conversations"), "m39");
}

}  // namespace
}  // namespace vornic::testing
