// Stopping the service lets the requests in flight finish before the store closes.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/fake_peer.h"
#include "support/service_fixture.h"
#include "support/tenant_factory.h"

namespace vornic::testing {
namespace {

class GracefulStop : public ServiceFixture {
 protected:
  FakePeer slow_endpoint;
};

TEST_F(GracefulStop, InFlightRequestsFinishBeforeTheServiceStops) {
  ScriptedAnswer slow;
  slow.delay = std::chrono::milliseconds(800);
  slow.body = R"({"pong":true})";
  slow_endpoint.on("POST", "/ping", slow);
  auto owner = make_tenant(db(), settings, "owner@stop.test");
  sign_in(api, owner);

  // A tenant-webhook test delivery keeps its request open while the endpoint is slow.
  auto in_flight = std::async(std::launch::async, [&] {
    return api.post("/api/webhooks/tenant/test",
                    {{"url", slow_endpoint.origin() + "/ping"},
                     {"secretKey", "whsec_0123456789abcdef0123456789abcdef"}});
  });
  ASSERT_TRUE(slow_endpoint.wait_for(1));
  auto started = std::chrono::steady_clock::now();
  restart();  // stops, waiting for the request above, then starts again on the same store
  // The stop waited for the answer, not for its whole grace period.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));

  auto answer = in_flight.get();
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.json()["success"], true);
  EXPECT_EQ(api.get("/api/health").status, 200);
}

}  // namespace
}  // namespace vornic::testing
