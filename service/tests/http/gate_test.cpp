// The maintenance gate's answers, read afresh from the store on every call.
#include <gtest/gtest.h>

#include "http/gate.h"
#include "store/bootstrap.h"
#include "support/service_fixture.h"

namespace vornic::testing {
namespace {

// Rewrites the maintenance record straight in the store, then checks what the gate answers for a
// feature. The tests move from an untouched record through closed flags and global mode to a
// missing row, a null handle and a dropped table, the last three of which must leave features
// open.
class Gate : public ServiceFixture {
 protected:
  // The text is pasted into the SET clause as it stands, so string values bring their own SQL
  // quotes and several columns are joined with commas.
  void set(const std::string& assignments) {
    db().exec("UPDATE system_maintenance_config SET " + assignments + " WHERE id = 'main_config'");
  }
};

TEST_F(Gate, OpenByDefaultAndWhenTheRecordIsMissing) {
  EXPECT_TRUE(http::check_service_gate(&db(), "registrationsOpen").allowed);
  db().exec("DELETE FROM system_maintenance_config");
  for (auto feature : {"webhookIngestion", "campaignDispatch", "registrationsOpen",
                       "miniAppsActive", "tenantWebhooks"}) {
    EXPECT_TRUE(http::check_service_gate(&db(), feature).allowed) << feature;
  }
  EXPECT_TRUE(http::check_service_gate(nullptr, "registrationsOpen").allowed);
}

TEST_F(Gate, ClosedFlagNamesItself) {
  struct Case {
    const char* column;
    const char* feature;
  } cases[] = {{"webhook_ingestion", "webhookIngestion"},
               {"campaign_dispatch", "campaignDispatch"},
               {"registrations_open", "registrationsOpen"},
               {"mini_apps_active", "miniAppsActive"},
               {"tenant_webhooks", "tenantWebhooks"}};
  for (const auto& c : cases) {
    set(std::string(c.column) + " = 0");
    auto gate = http::check_service_gate(&db(), c.feature);
    EXPECT_FALSE(gate.allowed);
    EXPECT_EQ(gate.reason, "The " + std::string(c.feature) +
                               " service is temporarily paused for degraded mode maintenance.");
    // One paused feature must not pause another. With campaignDispatch closed, for instance,
    // tenantWebhooks must stay open; the tenantWebhooks row cannot probe itself, so it asks about
    // webhookIngestion.
    EXPECT_TRUE(http::check_service_gate(&db(), c.feature == std::string("tenantWebhooks")
                                                    ? "webhookIngestion"
                                                    : "tenantWebhooks")
                    .allowed ||
                c.feature == std::string("webhookIngestion"));
    set(std::string(c.column) + " = 1");
  }
}

TEST_F(Gate, GlobalModeRefusesAllButExemptAddresses) {
  set("global_mode = 1, notice_message = '', allowed_ips = '[\" 10.0.0.5 \"]'");
  // No caller address is passed, so no exemption can apply, and the empty notice falls back to the
  // stock sentence.
  auto refused = http::check_service_gate(&db(), "registrationsOpen");
  EXPECT_FALSE(refused.allowed);
  EXPECT_EQ(refused.reason, "System is undergoing scheduled maintenance.");
  // The stored entry is padded with spaces, yet the bare address matches it.
  EXPECT_TRUE(http::check_service_gate(&db(), "registrationsOpen", "10.0.0.5").allowed);
  EXPECT_FALSE(http::check_service_gate(&db(), "registrationsOpen", "10.0.0.6").allowed);
  set("notice_message = 'Back at noon'");
  EXPECT_EQ(http::check_service_gate(&db(), "tenantWebhooks").reason, "Back at noon");
}

TEST_F(Gate, UnreadableRecordCountsAsOpen) {
  // Unlike a deleted row, a dropped table makes the query itself fail.
  db().exec("DROP TABLE system_maintenance_config");
  EXPECT_TRUE(http::check_service_gate(&db(), "registrationsOpen").allowed);
}

}  // namespace
}  // namespace vornic::testing
