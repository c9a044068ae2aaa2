#pragma once
// Events raised for the tenant's own systems ("message.received", "account.frozen", ...).
#include <string_view>

#include "core/json.h"
#include "http/context.h"

namespace vornic::integrations {

// Delivers one named event with its data to the workspace's subscribed endpoints. Never fails
// toward its caller: delivery problems are logged and recorded. Deliveries run concurrently and
// the call returns when all have ended (at most about 10 seconds for a slow endpoint), so call it
// after committing your own transaction, never while holding one.
void dispatch_tenant_event(http::Context& context, std::string_view workspace_id,
                           std::string_view event, const Json& data);

}  // namespace vornic::integrations
