#pragma once
// Events raised for the tenant's own systems ("message.received", "account.frozen", ...).
#include <string_view>
#include <vector>

#include "core/json.h"
#include "http/context.h"
#include "integrations/tenant_webhooks.h"

namespace vornic::integrations {

// Delivers one named event with its data to the workspace's subscribed endpoints. Never fails
// toward its caller: delivery problems are logged and recorded. Deliveries run concurrently and
// the call returns when all have ended (at most about 10 seconds for a slow endpoint), so call it
// after committing your own transaction, never while holding one.
void dispatch_tenant_event(http::Context& context, std::string_view workspace_id,
                           std::string_view event, const Json& data);

// Where the workspace's events would go: its active endpoints, or none while dispatches are
// suspended. Read on the given connection, so that a caller already inside a transaction reads
// them there instead of opening another read on its own connection. Never throws.
struct DispatchTargets {
  std::string workspace_id;
  bool suspended = false;
  std::vector<TenantEndpoint> endpoints;
};
DispatchTargets dispatch_targets(store::Db& db, const Settings& settings,
                                 std::string_view workspace_id);

// As above, to targets read earlier (by `dispatch_targets`).
void dispatch_tenant_event(http::Context& context, const DispatchTargets& targets,
                           std::string_view event, const Json& data);

}  // namespace vornic::integrations
