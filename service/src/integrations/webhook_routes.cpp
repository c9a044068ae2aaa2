// Thin handlers over the tenant webhook registry and the test delivery.
#include "integrations/webhook_routes.h"

#include <algorithm>

#include "auth/session.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/text.h"
#include "http/json_response.h"
#include "integrations/tenant_webhooks.h"

namespace vornic::integrations {

namespace {

// These routes answer failures with `error` alone.
ApiError bare(int status, std::string sentence) {
  ApiError e(status, std::move(sentence));
  e.omit_success = true;
  return e;
}

// Roles are compared as exact upper-case text. A session with another role still gets the webhook
// list, but with the signing secrets masked.
bool is_admin(const auth::SessionContext& session) {
  return session.role == "OWNER" || session.role == "ADMIN";
}

const Json kDefaultEvents = {"message.received", "message.sent"};

}  // namespace

http::Response get_tenant_webhooks(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  bool reveal = is_admin(session);
  Json webhooks = Json::array();
  for (const auto& e : list_endpoints(ctx.db, ctx.settings, session.workspaceId)) {
    webhooks.push_back(endpoint_record(e, reveal));
  }
  // With no endpoints the log query is skipped and recentLogs is an empty array.
  Json logs = webhooks.empty() ? Json::array() : recent_delivery_logs(ctx.db, session.workspaceId);
  return http::ok({{"webhooks", webhooks}, {"recentLogs", logs}});
}

http::Response post_tenant_webhook(http::Context& ctx) {
  Json body = Json::parse(ctx.request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw bare(400, "Invalid JSON payload");
  auto session = auth::require_tenant_admin(ctx);
  std::string name = json_trimmed(body, "name");
  std::string url = json_trimmed(body, "url");
  if (name.empty() || url.empty()) throw bare(400, "name and url are required");

  Json events = body.value("subscribedEvents", Json());
  // A missing or null list falls back to both default events. An explicit [] is kept: all_of holds
  // for an empty range, so it passes the check below and is registered as it stands.
  if (events.is_null()) events = kDefaultEvents;
  bool valid = events.is_array() && std::all_of(events.begin(), events.end(), [](const Json& e) {
                 return e.is_string() && !e.get<std::string>().empty();
               });
  if (!valid) throw bare(400, "subscribedEvents must be a list of event names");

  // Errors raised during registration did not come through bare(), so the flag is set on them
  // here. Catching by reference and rethrowing with a plain `throw;` keeps the same error object,
  // with its type, status and sentence.
  try {
    auto endpoint = register_endpoint(ctx, session.workspaceId, name, url, events);
    return http::ok({{"webhook", endpoint_record(endpoint, true)}});
  } catch (ApiError& e) {
    e.omit_success = true;
    throw;
  }
}

http::Response delete_tenant_webhook(http::Context& ctx) {
  auto session = auth::require_tenant_admin(ctx);
  std::string id(trim(ctx.request.query_param("id")));
  if (id.empty()) throw bare(400, "Missing webhook ID");
  // An unknown id, or one of another workspace, deletes nothing and still gets the ok answer, so a
  // repeated delete answers the same way.
  delete_endpoint(ctx.db, session.workspaceId, id);
  return http::ok();
}

http::Response post_tenant_webhook_test(http::Context& ctx) {
  const Json& body = ctx.body();
  std::string url = json_trimmed(body, "url");
  std::string secret = json_trimmed(body, "secretKey");
  if (url.empty() || secret.empty()) throw bare(400, "Webhook url and secretKey are required");
  auto session = auth::require_tenant_admin(ctx);

  // A secret shown masked and sent back stands for the stored secret of that endpoint.
  if (secret.find("••••") != std::string::npos) {
    std::string stored;
    for (const auto& e : list_endpoints(ctx.db, ctx.settings, session.workspaceId)) {
      // The masked text alone does not identify an endpoint, so the address must match as well. If
      // several endpoints match both, the last one listed wins. An endpoint whose secret could not
      // be decrypted contributes an empty string, which ends in the 400 below.
      if (e.url == url && endpoint_record(e, false)["secretKey"] == secret) stored = e.secret;
    }
    if (stored.empty()) {
      throw bare(400, "The signing secret was sent masked; reveal it and copy the full secret.");
    }
    secret = stored;
  }
  // Turns a refused address into a text instead of an exception, so the test reports it as an
  // ordinary result with success false. An empty text means the address was accepted.
  auto address_problem = [&] {
    try {
      check_endpoint_address(ctx.settings, url);
      return std::string();
    } catch (const ApiError& e) {
      return e.sentence;
    }
  }();

  // One clock reading serves both the data and the envelope, so the two timestamps in a test
  // agree.
  int64_t t = ctx.now_ms();
  Json data = {
      {"message", "Hello from Vornic! This is a test webhook payload to verify connectivity."},
      {"timestamp", t}};
  Envelope envelope = make_envelope("ping", session.workspaceId, data, t);
  // Parsed back from the envelope's own body, so payloadSent shows what was signed and sent rather
  // than a second rendering of the data.
  Json payload = Json::parse(envelope.body);
  if (!address_problem.empty()) {
    return http::json_response({{"success", false}, {"error", address_problem}, {"latencyMs", 0}});
  }
  DeliveryOutcome outcome = deliver(ctx.http, url, secret, envelope, kTestTimeoutMs);
  // Without a status no answer arrived, and outcome.body then holds the error text instead of a
  // response.
  if (!outcome.status) {
    return http::json_response(
        {{"success", false},
         {"error", outcome.body.empty() ? "Failed to reach endpoint" : outcome.body},
         {"latencyMs", outcome.latency_ms}});
  }
  // Success means a 2xx status: 204 counts, while 302 or 500 gives success false but still reports
  // the status and the response body.
  return http::json_response({{"success", *outcome.status >= 200 && *outcome.status < 300},
                              {"status", *outcome.status},
                              {"latencyMs", outcome.latency_ms},
                              {"responseBody", outcome.body},
                              {"payloadSent", payload}});
}

}  // namespace vornic::integrations
