/*
 * Decides whether a service may run by reading the single maintenance record. Global mode is
 * judged first and closes everything except to listed addresses; otherwise the feature's own flag
 * decides. The result carries the reason, which require_gate_open throws as an error.
 */
#include "http/gate.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "store/db.h"

namespace vornic::http {

namespace {

constexpr std::string_view kReadConfig =
    "SELECT global_mode, notice_message, webhook_ingestion, campaign_dispatch, "
    "registrations_open, mini_apps_active, tenant_webhooks, allowed_ips "
    "FROM system_maintenance_config WHERE id = 'main_config'";

// The numbers are column positions in kReadConfig, so the two must change together.
int flag_column(std::string_view feature) {
  if (feature == "webhookIngestion") return 2;
  if (feature == "campaignDispatch") return 3;
  if (feature == "registrationsOpen") return 4;
  if (feature == "miniAppsActive") return 5;
  if (feature == "tenantWebhooks") return 6;
  return -1;
}

}  // namespace

GateResult check_service_gate(store::Db* db, std::string_view feature,
                              std::optional<std::string> client_address) {
  if (!db) return {};
  try {
    auto stmt = db->prepare(kReadConfig);
    if (!stmt.step()) return {};
    auto row = stmt.row();
    if (row.boolean(0)) {
      if (client_address) {
        Json ips = parse_stored_json(row.text(7), Json::array());
        if (ips.is_array()) {
          for (const auto& ip : ips) {
            // A listed address passes at once, so the feature's own flag is not consulted.
            if (ip.is_string() && trim(ip.get<std::string>()) == *client_address) return {};
          }
        }
      }
      std::string notice = row.text(1);
      return {false, notice.empty() ? "System is undergoing scheduled maintenance." : notice};
    }
    int column = flag_column(feature);
    // An unknown feature name has column -1 and counts as open.
    if (column < 0 || row.boolean(column)) return {};
    return {false, "The " + std::string(feature) +
                       " service is temporarily paused for degraded mode maintenance."};
  } catch (const std::exception& e) {
    log::error(std::string("[Maintenance Config Read Error]: ") + e.what());
    return {};
  }
}

void require_gate_open(store::Db& db, std::string_view feature) {
  // No client address is passed, so the address list has no effect here and global mode refuses
  // every caller.
  GateResult gate = check_service_gate(&db, feature);
  if (!gate.allowed) throw Unavailable(gate.reason);
}

}  // namespace vornic::http
