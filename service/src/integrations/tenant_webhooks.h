#pragma once
// Tenant webhook endpoints: the registry (`tenant_webhooks`, signing secrets sealed at rest), the
// signed envelope, concurrent delivery and the delivery log (`tenant_webhook_logs`).
//
// A receiver verifies a delivery like this: split X-Vornic-Signature "t=<T>,v1=<S>"; compute the
// lower-case hex HMAC-SHA256 of "<T>.<raw body>" keyed with the whole signing secret
// ("whsec_..."); compare with S in constant time; T is in milliseconds since the epoch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vornic {
class HttpClient;
struct Settings;
namespace store {
class Db;
}
namespace http {
struct Context;
}
}  // namespace vornic

namespace vornic::integrations {

inline constexpr std::string_view kSecretPrefix = "whsec_";
inline constexpr long kDeliveryTimeoutMs = 10000;
inline constexpr long kTestTimeoutMs = 8000;
inline constexpr size_t kResponseExcerptChars = 1000;

struct TenantEndpoint {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::string url;
  std::string secret;  // opened; empty when it could not be decrypted
  Json subscribed_events = Json::array();
  bool is_active = true;
  int64_t created_at = 0;
  int64_t updated_at = 0;
};

// The request body, exactly as sent and signed.
struct Envelope {
  std::string id;
  std::string event;
  int64_t timestamp_ms = 0;
  std::string body;
};

Envelope make_envelope(std::string_view event, std::string_view workspace_id, const Json& data,
                       int64_t now_ms);
// "t=<T>,v1=<hex HMAC-SHA256(secret, T + "." + body)>"
std::string sign_delivery(std::string_view secret, int64_t timestamp_ms, std::string_view body);
// True when `events` (a JSON array) holds `event` or "*".
bool subscribes_to(const Json& events, std::string_view event);

struct DeliveryOutcome {
  std::optional<long> status;  // nothing when no answer arrived
  std::string body;            // the first 1,000 characters of the answer, or the error text
  long latency_ms = 0;
};

// POSTs the envelope to one address (private addresses refused unless allowed by settings).
DeliveryOutcome deliver(const HttpClient& http, std::string_view url, std::string_view secret,
                        const Envelope& envelope, long timeout_ms);
// Delivers to every endpoint at the same time and waits for all; outcomes in endpoint order.
std::vector<DeliveryOutcome> deliver_all(const HttpClient& http,
                                         const std::vector<TenantEndpoint>& endpoints,
                                         const Envelope& envelope);

// --- Registry ------------------------------------------------------------------------------------

// Throws BadRequest unless `url` is an absolute http(s) address whose host resolves only to
// public addresses (private ones are accepted when settings.allow_private_peers).
void check_endpoint_address(const Settings& settings, std::string_view url);

std::vector<TenantEndpoint> list_endpoints(store::Db& db, const Settings& settings,
                                           std::string_view workspace_id);
TenantEndpoint register_endpoint(http::Context& context, std::string_view workspace_id,
                                 std::string_view name, std::string_view url,
                                 const Json& subscribed_events);
// Deletes the endpoint when it belongs to the workspace; nothing otherwise.
void delete_endpoint(store::Db& db, std::string_view workspace_id, std::string_view id);
// The 20 newest delivery log rows of the workspace's endpoints, as JSON records.
Json recent_delivery_logs(store::Db& db, std::string_view workspace_id);

// The endpoint as the console reads it; the secret masked unless `reveal_secret`.
Json endpoint_record(const TenantEndpoint& endpoint, bool reveal_secret);

}  // namespace vornic::integrations
