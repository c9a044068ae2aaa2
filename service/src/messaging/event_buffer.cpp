/*
 * Keeps inbound webhook events in a table and later replays them through run_event, lowest seq
 * first among those that are due. Deleting the row is the claim on an event, so of two competing
 * replays only one can take it. A failed event gets a later due time, and once its attempts reach
 * the limit it is parked and no longer picked. Counts gather in a report that the pass fills as it
 * goes.
 */
#include "messaging/event_buffer.h"

#include <algorithm>
#include <chrono>

#include "core/log.h"
#include "http/context.h"
#include "http/gate.h"
#include "store/db.h"

namespace vornic::messaging {

namespace {

constexpr std::string_view kInsert =
    "INSERT INTO inbound_event_buffer (event_group, query_string, headers, body, log_id, reason, "
    "attempts, last_error, next_attempt_ms, received_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) RETURNING seq";

constexpr std::string_view kPending =
    "SELECT 1 FROM inbound_event_buffer WHERE parked = 0 AND next_attempt_ms <= ?1 LIMIT 1";

// Column order must match the indexes in kept_from. An event waiting for its retry time is passed
// over, so later events may overtake it.
constexpr std::string_view kOldest =
    "SELECT seq, event_group, query_string, headers, body, log_id, attempts, received_ms "
    "FROM inbound_event_buffer WHERE parked = 0 AND next_attempt_ms <= ?1 ORDER BY seq LIMIT 1";

constexpr std::string_view kClaim = "DELETE FROM inbound_event_buffer WHERE seq = ?1";

// Both uses of attempts + 1 see the old value, so the parked test agrees with the count being
// stored: with a limit of 5, a row at 4 becomes 5 and is parked.
constexpr std::string_view kFailedAgain =
    "UPDATE inbound_event_buffer SET attempts = attempts + 1, last_error = ?2, "
    "next_attempt_ms = ?3, parked = (attempts + 1 >= ?4) WHERE seq = ?1 RETURNING parked";

// Includes events whose retry time has not come yet, unlike the pending check.
constexpr std::string_view kRemaining =
    "SELECT COUNT(*) FROM inbound_event_buffer WHERE parked = 0";

struct Kept {
  int64_t seq = 0;
  InboundRequest request;
  std::string log_id;
  int attempts = 0;
  int64_t received_ms = 0;
};

Kept kept_from(const store::Row& r) {
  Kept k;
  k.seq = r.integer(0);
  k.request.group = r.text(1);
  k.request.query_string = r.text(2);
  Json headers = parse_stored_json(r.text(3), Json::object());
  // Headers that are not an object, and values that are not strings, are left out; the event is
  // still replayed.
  if (headers.is_object()) {
    for (auto& [name, value] : headers.items()) {
      if (value.is_string()) k.request.headers.emplace_back(name, value.get<std::string>());
    }
  }
  k.request.body = r.text(4);
  k.log_id = r.text(5);
  k.attempts = static_cast<int>(r.integer(6));
  k.received_ms = r.integer(7);
  return k;
}

void replay_pass(http::Context& context, const ReplayOptions& options, ReplayReport& report);

// 30 s after the first failure, doubling, at most an hour.
int64_t retry_delay_ms(int attempts) {
  int64_t delay = 30000;
  // One attempt gives 30000 ms, two 60000, seven 1920000; the eighth would give 3840000 and is cut
  // to 3600000. Stopping at the cap also keeps the doubling from overflowing for large counts.
  for (int i = 1; i < attempts && delay < 3600000; ++i) delay *= 2;
  return std::min<int64_t>(delay, 3600000);
}

}  // namespace

int64_t buffer_event(store::Db& db, const InboundRequest& request, std::string_view log_id,
                     std::string_view reason, int64_t arrival_ms, int attempts,
                     std::string_view last_error) {
  Json headers = Json::object();
  for (const auto& [name, value] : request.headers) {
    // Only headers that replay needs are stored, and the first of a repeated name wins.
    if (is_replay_header(name) && !headers.contains(name)) headers[name] = value;
  }
  std::optional<std::string> error;
  if (!last_error.empty()) error = std::string(last_error);
  // An event with no attempts yet gets 0, which makes it due at once; otherwise the delay counts
  // from its arrival.
  int64_t next_attempt = attempts > 0 ? arrival_ms + retry_delay_ms(attempts) : 0;
  return *db.first(
      kInsert, [](const store::Row& r) { return r.integer(0); }, request.group,
      request.query_string, dump_json(headers), request.body, log_id, reason, attempts, error,
      next_attempt, arrival_ms);
}

bool has_pending_events(store::Db& db, int64_t now_ms) {
  try {
    return db.scalar_int(kPending, now_ms).has_value();
  } catch (const std::exception& e) {
    // A store without the table never kept anything; any other failure shows again in the
    // event's own writes, which keep the event when they fail.
    return false;
  }
}

ReplayReport replay_buffered_events(http::Context& context, const ReplayOptions& options) {
  // Passed by reference into the pass, so the counts made before an exception survive it.
  ReplayReport report;
  try {
    replay_pass(context, options, report);
  } catch (const std::exception& e) {
    // The event being replayed stays kept; the next pass takes it again.
    log::error(std::string("[Inbound Replay]: pass stopped: ") + e.what());
  }
  // Separate from the pass, so the backlog is still counted after the pass stopped early or the
  // gate was closed.
  try {
    report.remaining = context.db.scalar_int(kRemaining).value_or(0);
  } catch (const std::exception&) {
  }
  return report;
}

namespace {

void replay_pass(http::Context& context, const ReplayOptions& options, ReplayReport& report) {
  store::Db& db = context.db;
  if (!http::check_service_gate(&db, "webhookIngestion").allowed) {
    report.gate_closed = true;
    return;
  }
  auto started = std::chrono::steady_clock::now();
  auto elapsed_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started)
        .count();
  };

  int taken = 0;
  // The budget is checked between events only, so an event that has begun may run past it.
  while (taken < options.max_events && elapsed_ms() < options.budget_ms) {
    std::optional<Kept> next;
    try {
      next = db.first(kOldest, kept_from, context.now_ms());
    } catch (const store::Error& e) {
      // A missing table means nothing was kept: next stays empty and the loop ends. Other store
      // errors stop the pass.
      if (!e.is_missing_schema()) throw;
    }
    if (!next) break;
    ++taken;

    int64_t seq = next->seq;
    // Handed to run_event; true only for the caller whose delete removed the row.
    auto claim = [seq](store::Db& d) { return d.execute(kClaim, seq) == 1; };
    // Parsing without exceptions turns broken text into a value that is not an object, which the
    // else branch handles.
    Json envelope = Json::parse(next->request.body, nullptr, false);
    PipelineResult result;
    if (envelope.is_object()) {
      result = run_event(context, next->request, envelope, next->received_ms,
                         CaptureRef{nullptr, next->log_id}, claim);
    } else {
      // Only parsed objects are kept; a row that no longer parses is dropped.
      store::Transaction tx(db);
      claim(db);
      tx.commit();
      log::error("[Inbound Replay]: buffered event " + std::to_string(seq) +
                 " is not a JSON object; dropped");
      result.body = fallback_acknowledgement();
    }
    if (result.declined) continue;  // another replay took it
    // Copied before the failure check, so the caller waiting for this event sees a failed result
    // too.
    if (options.watch_seq && *options.watch_seq == seq) report.watched = result;

    if (!result.failed) {
      ++report.replayed;
      continue;
    }
    log::error("Webhook processing error: replay of buffered event " + std::to_string(seq) + ": " +
               result.error);
    // The delay uses the count including this failure: a first failure stores 1 and waits 30
    // seconds. If the row is gone, nothing comes back and the event counts as not parked.
    bool parked =
        db.first(
              kFailedAgain, [](const store::Row& r) { return r.boolean(0); }, seq, result.error,
              context.now_ms() + retry_delay_ms(next->attempts + 1), kMaxReplayAttempts)
            .value_or(false);
    if (parked) {
      ++report.parked;
      log::error("[Inbound Replay]: buffered event " + std::to_string(seq) + " parked after " +
                 std::to_string(kMaxReplayAttempts) + " attempts");
      // A parked row is no longer selected, so the pass can go on; an event that is still to be
      // retried ends it instead, leaving the rest for a later pass.
      continue;
    }
    ++report.failed;
    break;
  }
}

}  // namespace

}  // namespace vornic::messaging
