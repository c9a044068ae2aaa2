#pragma once
// One inbound Arattai event from attribution to answer: workspace lookup, signature check, the
// event's writes and its diagnostic capture in one transaction, then (after the commit) the
// consent confirmation and the tenant events. Shared by live requests and buffered replays.
#include <cstdint>
#include <functional>
#include <string>

#include "core/json.h"
#include "messaging/inbound_event.h"
#include "messaging/webhook_log.h"

namespace vornic::http {
struct Context;
}
namespace vornic::store {
class Db;
}

namespace vornic::messaging {

struct PipelineResult {
  int status = 200;
  Json body = Json::object();
  // The event's writes were rolled back by an unexpected failure; nothing of it is stored (not
  // even its capture) and the caller decides how to keep it.
  bool failed = false;
  std::string error;
  // The replay hook declined (another replayer took the event); nothing was written.
  bool declined = false;
};

// Where the diagnostic capture of the event lives: a fresh one to write with the outcome (a live
// request), or the id of one written when the event arrived (a replay).
struct CaptureRef {
  const WebhookCapture* fresh = nullptr;
  std::string log_id;
};

// Runs the event. `arrival_ms` is when Arattai delivered it (it opens the service window).
// `claim` runs first inside the event's transaction; answering false rolls back and declines.
PipelineResult run_event(http::Context& context, const InboundRequest& request,
                         const Json& envelope, int64_t arrival_ms, const CaptureRef& capture,
                         const std::function<bool(store::Db&)>& claim = {});

// The answers of the acknowledgement paths.
Json fallback_acknowledgement();
Json degraded_acknowledgement();

}  // namespace vornic::messaging
