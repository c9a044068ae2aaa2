#pragma once
// What an inbound Arattai event does to a workspace once it is attributed and verified: receipts
// move message statuses forward, a customer message lands in the inbox (contact, conversation,
// service window, message, consent keywords), a template approval updates the template. The
// tenant events it raises are returned, to be dispatched after the commit.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "integrations/tenant_events.h"
#include "messaging/inbound_event.h"
#include "messaging/webhook_workspace.h"
#include "outreach/consent_keywords.h"

namespace vornic::http {
struct Context;
}
namespace vornic::store {
class Db;
}

namespace vornic::messaging {

inline constexpr int64_t kServiceWindowSeconds = 172800;  // 48 hours

struct TenantEvent {
  std::string name;
  Json data;
};

struct EventOutcome {
  int status = 200;
  Json body = Json::object();
  std::vector<TenantEvent> tenant_events;
  // More tenant events, built only after the commit (their JSON is not cheap).
  std::function<std::vector<TenantEvent>()> later_events;
  std::optional<outreach::ConsentReply> consent_reply;
  // Where the tenant events go, read in the event's own transaction; read afresh when absent.
  std::optional<integrations::DispatchTargets> targets;
};

// Applies a verified event of `workspace`. The caller holds a write transaction and commits it
// when this returns; a store failure throws and the caller rolls everything back. `now_ms` is the
// event's arrival.
EventOutcome apply_event(store::Db& db, int64_t now_ms, const WebhookWorkspace& workspace,
                         const InboundRequest& request, const EventRouting& routing,
                         const Json& envelope);

// What follows the commit: the consent confirmation, then the tenant events, in order. Never
// throws.
void complete_event(http::Context& context, std::string_view workspace_id,
                    const EventOutcome& outcome);

}  // namespace vornic::messaging
