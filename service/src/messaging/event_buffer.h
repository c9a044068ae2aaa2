#pragma once
// Inbound events kept for later: while the maintenance gate pauses `webhookIngestion`, after an
// unexpected failure, and behind earlier kept events. Each is stored whole (raw body, the
// headers that route and sign it, its query) in arrival order, and replayed through the same
// pipeline, signature check included, once ingestion is open.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "messaging/event_pipeline.h"
#include "messaging/inbound_event.h"

namespace vornic::http {
struct Context;
}
namespace vornic::store {
class Db;
}

namespace vornic::messaging {

// Why an event was kept.
inline constexpr std::string_view kBufferPaused = "PAUSED";  // ingestion paused by maintenance
inline constexpr std::string_view kBufferQueued = "QUEUED";  // behind earlier kept events
inline constexpr std::string_view kBufferRetry = "RETRY";    // its processing failed

// A failed event is tried this many times in all, then parked for a person to look at.
inline constexpr int kMaxReplayAttempts = 5;

// Stores the event; answers its arrival sequence number. The caller may hold a transaction.
int64_t buffer_event(store::Db& db, const InboundRequest& request, std::string_view log_id,
                     std::string_view reason, int64_t arrival_ms, int attempts = 0,
                     std::string_view last_error = {});

// True when an event is waiting that a replay would take now.
bool has_pending_events(store::Db& db, int64_t now_ms);

struct ReplayOptions {
  int max_events = 10000;
  int64_t budget_ms = 10000;  // wall time; the pass stops after the event that exceeds it
  // A sequence number whose answer the caller wants (a live request queued behind others).
  std::optional<int64_t> watch_seq;
};

struct ReplayReport {
  int replayed = 0;  // processed and removed (whatever their answer)
  int failed = 0;    // failed again and kept for a later try
  int parked = 0;    // failed for the last time
  int64_t remaining = 0;
  bool gate_closed = false;  // nothing done: ingestion is still paused
  std::optional<PipelineResult> watched;
};

// Replays kept events in arrival order, each in its own transaction, while ingestion is open.
// A failure stops the pass (so that later events of the same conversation do not overtake it);
// the failed event is tried again after a pause that grows with its attempts. Safe to run
// from several requests at once: each event is claimed by removing it inside its transaction.
ReplayReport replay_buffered_events(http::Context& context, const ReplayOptions& options = {});

}  // namespace vornic::messaging
