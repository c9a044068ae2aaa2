// Tenant event dispatch: one signed envelope per event, delivered to every active endpoint of the
// workspace that subscribes to it, each delivery written to the log.
#include "integrations/tenant_events.h"

#include "core/ids.h"
#include "core/log.h"
#include "integrations/tenant_webhooks.h"
#include "store/db.h"

namespace vornic::integrations {

namespace {

// Sends one event to a workspace's endpoints in two stages, reading the targets and then
// dispatching to them. The first stage needs only a database connection, so a caller can run it
// inside its transaction and dispatch after the commit. Dispatching filters by subscription,
// builds one envelope shared by all receivers, waits for the deliveries and then writes one log
// row for each. Database errors in either stage are caught here and do not reach the caller.
constexpr const char* kMaintenanceSwitches =
    "SELECT global_mode, tenant_webhooks FROM system_maintenance_config WHERE id = 'main_config'";

constexpr const char* kInsertLog =
    "INSERT INTO tenant_webhook_logs (id, webhook_id, event, payload, response_status, "
    "response_body, attempts, delivered_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7)";

// Global mode on, or tenant webhooks switched off. A record that cannot be read counts as none.
bool deliveries_suspended(store::Db& db) {
  try {
    auto switches = db.first(kMaintenanceSwitches, [](const store::Row& r) {
      // The pair is (global mode, webhooks enabled); a NULL webhook switch counts as enabled.
      return std::pair{r.boolean(0), r.is_null(1) || r.boolean(1)};
    });
    // Without a configuration row the optional is empty and deliveries go on.
    return switches && (switches->first || !switches->second);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

DispatchTargets dispatch_targets(store::Db& db, const Settings& settings,
                                 std::string_view workspace_id) {
  DispatchTargets targets;
  targets.workspace_id = std::string(workspace_id);
  try {
    targets.suspended = deliveries_suspended(db);
    if (targets.suspended) return targets;
    for (auto& e : list_endpoints(db, settings, workspace_id)) {
      if (e.is_active) targets.endpoints.push_back(std::move(e));
    }
  } catch (const std::exception& e) {
    log::error(std::string("Error dispatching tenant webhooks: ") + e.what());
    // After an error the list is left empty, never partly filled, and a later dispatch finds
    // nothing to send.
    targets.endpoints.clear();
  }
  return targets;
}

void dispatch_tenant_event(http::Context& context, const DispatchTargets& targets,
                           std::string_view event, const Json& data) {
  try {
    if (targets.suspended) {
      log::info("[Tenant Webhooks]: Dispatches suspended for degraded mode maintenance (Event: " +
                std::string(event) + ")");
      return;
    }
    std::vector<TenantEndpoint> endpoints;
    for (const auto& e : targets.endpoints) {
      if (subscribes_to(e.subscribed_events, event)) endpoints.push_back(e);
    }
    if (endpoints.empty()) return;

    Envelope envelope = make_envelope(event, targets.workspace_id, data, context.now_ms());
    // outcomes[i] belongs to endpoints[i]. The log is written from this thread after the
    // deliveries have ended, so the workers never touch the connection.
    std::vector<DeliveryOutcome> outcomes = deliver_all(context.http, endpoints, envelope);
    for (size_t i = 0; i < endpoints.size(); ++i) {
      // Caught per row, so a failed insert does not cost the remaining deliveries their log
      // entries.
      try {
        context.db.execute(kInsertLog, ids::uuid(), endpoints[i].id, envelope.event, envelope.body,
                           outcomes[i].status, outcomes[i].body, context.now_seconds());
      } catch (const std::exception& e) {
        log::error(std::string("[Tenant Webhooks]: could not log a delivery: ") + e.what());
      }
    }
  } catch (const std::exception& e) {
    log::error(std::string("Error dispatching tenant webhooks: ") + e.what());
  } catch (...) {
    log::error("Error dispatching tenant webhooks: unknown failure");
  }
}

void dispatch_tenant_event(http::Context& context, std::string_view workspace_id,
                           std::string_view event, const Json& data) {
  dispatch_tenant_event(context, dispatch_targets(context.db, context.settings, workspace_id),
                        event, data);
}

}  // namespace vornic::integrations
