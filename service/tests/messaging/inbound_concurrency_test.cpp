// Customer messages arriving at the same moment: the store's uniqueness rules and store-side
// counters keep the inbox right without any lock in the service.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "messaging/inbound_fixture.h"

namespace vornic::testing {
namespace {

// Turns the fixture's one-at-a-time delivery into racing deliveries: each test builds its bodies,
// sends them together, then checks the answers and the row counts.
class InboundConcurrency : public InboundFixture {
 protected:
  // Delivers every body from its own thread, all released at once; answers in body order.
  std::vector<TestResponse> deliver_together(const std::vector<std::string>& bodies) {
    std::vector<TestResponse> answers(bodies.size());
    std::atomic<size_t> ready{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < bodies.size(); ++i) {
      // The index is copied because the loop changes it while earlier threads still run; the rest
      // is shared by reference.
      threads.emplace_back([&, i] {
        TestClient caller = client();
        HeaderList headers{{"X-Arattai-Signature", sign_hex(kSecret, bodies[i])},
                           {"Content-Type", "application/json"}};
        // The client and the signature are ready before a thread counts itself in, so only the
        // request itself remains after the spin below. The last thread to arrive releases them
        // all.
        ready.fetch_add(1);
        while (ready.load() < bodies.size()) std::this_thread::yield();
        // Each thread writes its own slot of a vector sized beforehand, so the answers need no
        // lock.
        answers[i] = caller.send("POST", "/api/webhooks/arattai/conversation", bodies[i], headers);
      });
    }
    // The threads hold references to locals of this function, so they must end before it returns.
    for (auto& t : threads) t.join();
    return answers;
  }
};

TEST_F(InboundConcurrency, FirstMessagesOfANewCustomerMakeOneContactAndOneConversation) {
  for (int round = 0; round < 5; ++round) {
    std::string user = "new_" + std::to_string(round);
    std::string phone = "9190000000" + std::to_string(round);
    auto answers = deliver_together({customer_message(user + "_a", user, "hi", phone).dump(),
                                     customer_message(user + "_b", user, "hello", phone).dump()});
    for (const auto& r : answers) EXPECT_TRUE(r.json()["success"].get<bool>()) << r.body;
    // Whichever request creates the conversation, the other must find it and answer with the same
    // id.
    EXPECT_EQ(answers[0].json()["conversationId"], answers[1].json()["conversationId"]);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE arattai_user_id = '" + user + "'"), 1);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversations"), 5);
  // Five rounds of two messages make 10 unread; a lost increment would show as a smaller sum.
  EXPECT_EQ(count("SELECT SUM(unread_count) FROM conversations"), 10);

  // Known only by phone: the placeholder id makes the same meeting point.
  Json a = {{"event", "chat.message.received"},
            {"company_id", kCompanyId},
            {"entity", {{"ack_key", "p1"}, {"phone_number", "919811111111"}, {"content", "x"}}}};
  // The copy gets its own ack_key, so these are two messages from one phone and not a redelivery.
  Json b = a;
  b["entity"]["ack_key"] = "p2";
  deliver_together({a.dump(), b.dump()});
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE phone_number = '+919811111111'"), 1);
}

TEST_F(InboundConcurrency, ParallelMessagesToOneConversationAllCount) {
  // The seed creates the contact and the conversation first, so the 32 parallel messages compete
  // over the counter alone. It also explains the expected 32 + 1 = 33.
  deliver(customer_message("seed", "u1", "first"));
  constexpr int kMessages = 32;
  std::vector<std::string> bodies;
  for (int i = 0; i < kMessages; ++i) {
    bodies.push_back(customer_message("m" + std::to_string(i), "u1", "msg").dump());
  }
  for (const auto& r : deliver_together(bodies)) {
    EXPECT_TRUE(r.json()["success"].get<bool>()) << r.body;
  }
  EXPECT_EQ(count("SELECT unread_count FROM conversations"), kMessages + 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), kMessages + 1);
}

TEST_F(InboundConcurrency, ARedeliveredEventIsStoredOnce) {
  std::string body = customer_message("dup", "u1", "once").dump();
  auto answers = deliver_together(std::vector<std::string>(12, body));
  int stored = 0;
  std::string id;
  // Any of the twelve may be the one stored, so its id is known only after this pass; the
  // duplicates are compared with it in a second one.
  for (const auto& r : answers) {
    Json j = r.json();
    if (j.value("success", false)) {
      ++stored;
      id = j["messageId"];
    } else {
      EXPECT_EQ(j["status"], "already_processed") << r.body;
    }
  }
  EXPECT_EQ(stored, 1);
  for (const auto& r : answers) {
    if (r.json().contains("status")) EXPECT_EQ(r.json()["messageId"], id);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);
  EXPECT_EQ(count("SELECT unread_count FROM conversations"), 1);
}

}  // namespace
}  // namespace vornic::testing
