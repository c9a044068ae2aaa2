// The outbound client: time-outs, size caps and the private-address guard.
#include <gtest/gtest.h>

#include "core/http_client.h"
#include "support/fake_peer.h"

namespace vornic::testing {
namespace {

// Checks the address classifier on a table, then sends real requests through HttpClient to a
// FakePeer on loopback. Whether a loopback request goes out depends on two switches together:
// guard_private on the request and the flag given to the client's constructor. Failures come back
// as a result whose answered() is false, so the tests inspect that result and the requests the
// peer recorded.
TEST(PrivateAddress, ClassifiesAddresses) {
  struct Case {
    const char* ip;
    bool is_private;
  } cases[] = {
      {"127.0.0.1", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"172.32.0.1", false},
      {"192.168.1.1", true},
      {"169.254.169.254", true},
      {"100.64.0.1", true},
      {"0.0.0.0", true},
      {"224.0.0.1", true},
      {"8.8.8.8", false},
      {"::1", true},
      {"::", true},
      {"fe80::1", true},
      {"fd00::1", true},
      {"ff02::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:8.8.8.8", false},
      {"2606:4700::1111", false},
      {"not-an-ip", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_private_address(c.ip), c.is_private) << c.ip;
}

TEST(OutboundClient, GuardRefusesLoopbackUnlessPrivatePeersAreAllowed) {
  FakePeer peer;
  OutboundRequest request;
  request.url = peer.origin() + "/hook";
  request.guard_private = true;
  auto refused = HttpClient(false).send(request);
  EXPECT_TRUE(refused.blocked);
  EXPECT_FALSE(refused.answered());
  // The refusal comes before any request reaches the peer.
  EXPECT_TRUE(peer.requests().empty());

  auto allowed = HttpClient(true).send(request);
  EXPECT_EQ(allowed.status, 200);
  // Configured peers (guard off) are reached even on loopback.
  request.guard_private = false;
  EXPECT_EQ(HttpClient(false).send(request).status, 200);
}

TEST(OutboundClient, TimesOutAndCapsAnswers) {
  FakePeer peer;
  ScriptedAnswer slow;
  slow.delay = std::chrono::milliseconds(1500);
  peer.on("GET", "/slow", slow);
  ScriptedAnswer big;
  big.body = std::string(5000, 'x');
  peer.on("GET", "/big", big);
  HttpClient client(true);

  OutboundRequest request;
  request.url = peer.origin() + "/slow";
  // The answer is held back for 1500 ms, well past this 200 ms limit, so the status stays 0.
  request.total_timeout_ms = 200;
  auto timed_out = client.send(request);
  EXPECT_FALSE(timed_out.answered());
  EXPECT_EQ(timed_out.status, 0);

  request.url = peer.origin() + "/big";
  // The time limit is raised so that only the size cap can end this request: 5000 bytes against
  // 1000 counts as no answer, not as a shortened one.
  request.total_timeout_ms = 5000;
  request.max_response_bytes = 1000;
  EXPECT_FALSE(client.send(request).answered());

  // Schemes other than web addresses must not read local files.
  request.url = "file:///etc/passwd";
  EXPECT_FALSE(client.send(request).answered());
}

TEST(OutboundClient, SendsMethodHeadersAndBody) {
  FakePeer peer;
  peer.on("POST", "/emails", 201, Json{{"id", "e1"}});
  OutboundRequest request;
  request.method = "POST";
  request.url = peer.origin() + "/emails";
  request.headers = {{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}};
  request.body = R"({"to":"a@b.c"})";
  auto r = HttpClient(true).send(request);
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(Json::parse(r.body)["id"], "e1");
  auto received = peer.requests("POST", "/emails");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].header("authorization"), "Bearer k");
  EXPECT_EQ(received[0].body, request.body);
}

}  // namespace
}  // namespace vornic::testing
