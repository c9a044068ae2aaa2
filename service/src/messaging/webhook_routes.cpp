/*
 * Answers the webhook address by HTTP method: OPTIONS and HEAD with an empty 200, GET with a
 * handshake or the debug listing, POST with a handshake or the handling of an event. A POST passes
 * a fixed series of checks (group, challenge, empty body, JSON, challenge in the body,
 * verification body), and what is left goes to process. There an event is run at once only if
 * ingestion is not paused and no earlier events are waiting; otherwise it is stored with its
 * capture for a replay. A failed run is stored too, and the sender gets a 503 when storing fails.
 */
#include "messaging/webhook_routes.h"

#include "auth/admin_token.h"
#include "core/log.h"
#include "core/text.h"
#include "core/time.h"
#include "http/gate.h"
#include "http/json_response.h"
#include "messaging/event_buffer.h"
#include "messaging/event_pipeline.h"
#include "messaging/group_commit.h"
#include "messaging/inbound_event.h"
#include "messaging/webhook_log.h"
#include "store/db.h"

namespace vornic::messaging {

namespace {

// A live request waiting behind earlier kept events replays for at most this long.
constexpr int64_t kLiveReplayBudgetMs = 2000;

http::Response with_cors(http::Response response, const http::Request& request) {
  std::string origin = request.header("origin");
  response.header("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
  response.header("Access-Control-Allow-Methods", "GET, POST, OPTIONS, HEAD, PUT, PATCH");
  response.header("Access-Control-Allow-Headers",
                  "Content-Type, Authorization, X-Requested-With, Accept, Origin, x-challenge, "
                  "challenge, x-arattai-signature, x-hub-signature-256, verification-token, "
                  "x-verification-token, x-arattai-company-id, *");
  response.header("Access-Control-Allow-Credentials", "true");
  response.header("Access-Control-Max-Age", "86400");
  if (!origin.empty()) response.header("Vary", "Origin");
  return response;
}

http::Response answer(const http::Context& ctx, const Json& body, int status = 200) {
  return with_cors(http::json_response(body, status), ctx.request);
}

http::Response handshake_echo(const http::Context& ctx, const std::string& challenge,
                              const std::string& also_named = {}) {
  std::string accept = to_lower(ctx.request.header("accept"));
  // A request with no Accept header gets JSON; one that names only other types, such as
  // text/plain, gets the bare challenge as text.
  bool json = !ctx.request.has_header("accept") ||
              accept.find("application/json") != std::string::npos ||
              accept.find("*/*") != std::string::npos;
  if (!json) return with_cors(http::Response::text(200, challenge), ctx.request);
  Json body = Json::object();
  // Set before the fixed fields so that these win when the parameter has the same name: if a lone
  // ?code=abcd is echoed, the body keeps code 200 and carries abcd only under challenge.
  if (!also_named.empty()) body[also_named] = challenge;
  body["challenge"] = challenge;
  body["status"] = "success";
  body["success"] = true;
  body["verified"] = true;
  body["code"] = 200;
  body["message"] = "success";
  return answer(ctx, body);
}

Json verified_answer(std::string_view key, std::string_view group) {
  return {{"success", true},
          {"status", "success"},
          {"verified", true},
          {"code", 200},
          {"message", "Vornic Arattai webhook verified successfully."},
          {std::string(key), group}};
}

InboundRequest inbound_request(const http::Request& request, std::string group) {
  return InboundRequest{std::move(group), request.query_string, request.headers, request.body};
}

http::Response buffered_answer(const http::Context& ctx, std::string_view message) {
  return answer(ctx, {{"success", true},
                      {"status", "buffered"},
                      {"acknowledged", true},
                      {"message", message},
                      {"timestamp", iso_from_ms(ctx.now_ms())}});
}

// Keeps the event (with its capture) for a replay; nothing when the store refuses.
std::optional<int64_t> keep(http::Context& ctx, const InboundRequest& request,
                            const WebhookCapture& capture, std::string_view reason, int attempts,
                            std::string_view error) {
  try {
    int64_t seq = 0;
    int64_t now = ctx.now_ms();
    // Capture and event go through the same writer in one call, with the event holding the
    // capture's id. The number is returned only after commit_with_others has come back without an
    // error.
    commit_with_others(ctx.db, [&](store::Db& writer) {
      write_capture(writer, capture);
      seq = buffer_event(writer, request, capture.id, reason, now, attempts, error);
    });
    return seq;
  } catch (const std::exception& e) {
    log::error(std::string("Webhook processing error: the event could not be kept: ") + e.what());
    return std::nullopt;
  }
}

// The store could not keep the event: the sender must deliver it again.
http::Response degraded(const http::Context& ctx) {
  return answer(ctx, degraded_acknowledgement(), 503);
}

http::Response process(http::Context& ctx, const InboundRequest& request, const Json& envelope,
                       const WebhookCapture& capture) {
  // Paused by maintenance: kept whole and answered "buffered".
  if (!http::check_service_gate(&ctx.db, "webhookIngestion").allowed) {
    // Zero attempts, since the event has not been run yet; a failed run below is kept with one.
    if (!keep(ctx, request, capture, kBufferPaused, 0, {})) return degraded(ctx);
    return buffered_answer(
        ctx, "Inbound webhook accepted and buffered during degraded mode maintenance.");
  }

  // Earlier events are still kept: this one goes behind them, and this request replays.
  if (has_pending_events(ctx.db, ctx.now_ms())) {
    std::optional<int64_t> seq = keep(ctx, request, capture, kBufferQueued, 0, {});
    if (!seq) return degraded(ctx);
    // This request's own number is passed along: if the replay reaches that event within the time
    // budget, the sender gets its real result, otherwise only the buffered answer.
    ReplayReport report =
        replay_buffered_events(ctx, ReplayOptions{10000, kLiveReplayBudgetMs, *seq});
    if (report.watched) return answer(ctx, report.watched->body, report.watched->status);
    return buffered_answer(ctx,
                           "Inbound webhook accepted and queued behind earlier buffered events.");
  }

  PipelineResult result = run_event(ctx, request, envelope, ctx.now_ms(), CaptureRef{&capture, {}});
  // The pipeline reports a failure in its result. The event is then kept for a retry and the
  // sender still gets the pipeline's own body and status, unless keeping it fails as well.
  if (result.failed) {
    log::error("Webhook processing error: " + result.error);
    if (!keep(ctx, request, capture, kBufferRetry, 1, result.error)) return degraded(ctx);
  }
  return answer(ctx, result.body, result.status);
}

}  // namespace

http::Response options_arattai_webhook(http::Context& ctx) {
  return with_cors(http::Response::empty(200), ctx.request);
}

http::Response head_arattai_webhook(http::Context& ctx) {
  return with_cors(http::Response::empty(200), ctx.request);
}

http::Response get_arattai_webhook(http::Context& ctx) {
  std::string group = ctx.request.param("eventGroup");
  // Done before the branches, so a debug request that is then refused is captured as well.
  write_capture(ctx.db, capture_request(ctx.request, group, ctx.now_ms()));

  if (group == "debug") {
    // The listing carries no CORS grant: it is for the administrator's own console only.
    if (!auth::read_admin_session(ctx.request, ctx.settings, ctx.now_seconds())) {
      return http::failure(401, "Unauthorized: Admin session required.");
    }
    try {
      Json logs = recent_captures(ctx.db, 25);
      return http::json_response({{"success", true}, {"count", logs.size()}, {"logs", logs}});
    } catch (const std::exception& e) {
      std::string message = e.what();
      return http::json_response(
          {{"success", false}, {"error", message.empty() ? "No logs table yet" : message}});
    }
  }

  if (auto challenge = request_challenge(ctx.request.query, ctx.request.headers, true)) {
    return handshake_echo(ctx, *challenge);
  }
  // A lone parameter is taken as a challenge whatever its name, and is sent back under that name
  // too; a value shorter than 3 bytes or longer than 511 falls through to the general answer.
  if (ctx.request.query.size() == 1) {
    const auto& [name, value] = *ctx.request.query.begin();
    if (value.size() >= 3 && value.size() <= 511) return handshake_echo(ctx, value, name);
  }
  Json body = verified_answer("endpoint", group);
  body["service"] = "Vornic Arattai Webhook Receiver";
  body["timestamp"] = iso_from_ms(ctx.now_ms());
  return answer(ctx, body);
}

http::Response post_arattai_webhook(http::Context& ctx) {
  std::string received = ctx.request.param("eventGroup");
  std::string group = to_lower(received);
  if (!is_event_group(group)) {
    return answer(ctx, {{"error", "Invalid event group: " + group}}, 400);
  }
  // Built from the group as received, while the handling below uses the lower-case one. It is not
  // written yet: each early return below writes it itself, and process passes it to the store or
  // the pipeline.
  WebhookCapture capture = capture_request(ctx.request, received, ctx.now_ms());
  try {
    if (auto challenge = request_challenge(ctx.request.query, ctx.request.headers, false)) {
      write_capture(ctx.db, capture);
      return handshake_echo(ctx, *challenge);
    }
    std::string_view body = trim(ctx.request.body);
    if (body.empty() || body == "{}") {
      write_capture(ctx.db, capture);
      return answer(ctx, verified_answer("endpoint", group));
    }
    // Exceptions are turned off in this parse, so malformed JSON comes back as a discarded value
    // and is answered here with a plain OK rather than in the catch below.
    Json envelope = Json::parse(body.begin(), body.end(), nullptr, false);
    if (envelope.is_discarded() || !envelope.is_object()) {
      write_capture(ctx.db, capture);
      return with_cors(http::Response::text(200, "OK"), ctx.request);
    }
    if (auto challenge = body_challenge(envelope)) {
      write_capture(ctx.db, capture);
      return handshake_echo(ctx, *challenge);
    }
    if (is_verification_body(envelope)) {
      write_capture(ctx.db, capture);
      return answer(ctx, verified_answer("eventGroup", group));
    }
    return process(ctx, inbound_request(ctx.request, group), envelope, capture);
  } catch (const std::exception& e) {
    // Errors caught here are answered with the default status 200 of answer, unlike the 503 for an
    // event that could not be kept.
    log::error(std::string("Webhook processing error: ") + e.what());
    return answer(ctx, fallback_acknowledgement());
  }
}

}  // namespace vornic::messaging
