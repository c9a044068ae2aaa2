// Tenant webhook endpoints, the signed envelope and its delivery.
#include "integrations/tenant_webhooks.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/crypto.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/time.h"
#include "http/context.h"
#include "store/db.h"

namespace vornic::integrations {

namespace {

// Keeps the registry of webhook endpoints and posts signed event envelopes to them. A secret is
// generated at registration, sealed with the credentials key for storage, opened again whenever
// its row is read, and used as the HMAC key on delivery. The envelope body is built once as a
// string, and that same string is both signed and sent. Parallel deliveries share only an atomic
// counter and a result vector sized beforehand, and they do not use the database.
constexpr size_t kMaxParallelDeliveries = 16;

constexpr const char* kSelectEndpoints =
    "SELECT id, workspace_id, name, url, secret_key, subscribed_events, is_active, created_at, "
    "updated_at FROM tenant_webhooks WHERE workspace_id = ?1 ORDER BY created_at DESC, id";

// A new endpoint starts active, and ?7 fills both timestamps.
constexpr const char* kInsertEndpoint =
    "INSERT INTO tenant_webhooks (id, workspace_id, name, url, secret_key, subscribed_events, "
    "is_active, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7, ?7)";

// The workspace is part of the condition, so an id belonging to another workspace deletes nothing.
constexpr const char* kDeleteEndpoint =
    "DELETE FROM tenant_webhooks WHERE id = ?1 AND workspace_id = ?2";

// The inner join ties a log row to its workspace, so rows whose endpoint has been deleted no
// longer appear. Times are whole seconds; rowid puts the later insert first within the same
// second.
constexpr const char* kRecentLogs =
    "SELECT l.id, l.webhook_id, l.event, l.payload, l.response_status, l.response_body, "
    "l.attempts, l.delivered_at FROM tenant_webhook_logs l "
    "JOIN tenant_webhooks w ON w.id = l.webhook_id WHERE w.workspace_id = ?1 "
    "ORDER BY l.delivered_at DESC, l.rowid DESC LIMIT 20";

// Throws when no key is configured, so registration stops before a secret could be stored
// unsealed.
std::string sealing_key(const Settings& settings) {
  std::string key = keys::credentials(settings);
  if (key.empty()) {
    throw Unavailable(
        "Webhook endpoints cannot be registered: ARATTAI_CREDENTIALS_KEY is not configured on "
        "this service.");
  }
  return key;
}

// An empty result means the secret could not be opened, because the key is missing or does not
// fit. deliver_all relies on this and sends nothing for such an endpoint.
std::string open_endpoint_secret(const Settings& settings, const std::string& stored) {
  if (!crypto::is_sealed(stored)) return stored;  // written before secrets were sealed
  std::string key = keys::credentials(settings);
  if (!key.empty()) {
    if (auto plain = crypto::open(key, stored)) return *plain;
  }
  return {};
}

TenantEndpoint endpoint_from_row(const store::Row& r, const Settings& settings) {
  TenantEndpoint e;
  e.id = r.text(0);
  e.workspace_id = r.text(1);
  e.name = r.text(2);
  e.url = r.text(3);
  e.secret = open_endpoint_secret(settings, r.text(4));
  e.subscribed_events = parse_stored_json(r.text(5), Json::array());
  // Stored JSON of another type becomes an empty list, so the endpoint subscribes to nothing.
  if (!e.subscribed_events.is_array()) e.subscribed_events = Json::array();
  e.is_active = r.boolean(6);
  e.created_at = r.integer(7);
  e.updated_at = r.integer(8);
  return e;
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

std::optional<UrlParts> parse_url(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  UrlParts parts{to_lower(url.substr(0, sep)), {}};
  std::string_view rest = url.substr(sep + 3);
  // The authority is cut off before the search for "@", because an "@" in the path or query would
  // otherwise shift where the host begins. When no delimiter follows, the whole rest is the
  // authority.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  // An IPv6 literal contains colons, so it is taken from between its brackets; cutting at the
  // first ":" as for a port would break it. The resolver wants it without the brackets.
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = std::string(authority.substr(1, close - 1));
  } else {
    parts.host = std::string(authority.substr(0, authority.find(':')));
  }
  if (parts.host.empty()) return std::nullopt;
  return parts;
}

}  // namespace

// --- Envelope and signature ----------------------------------------------------------------------

Envelope make_envelope(std::string_view event, std::string_view workspace_id, const Json& data,
                       int64_t now_ms) {
  Envelope envelope;
  envelope.id = ids::uuid();
  envelope.event = std::string(event);
  // Kept beside the body because the signature header needs it; createdAt in the body comes from
  // the same instant.
  envelope.timestamp_ms = now_ms;
  // Written by hand: the fields go out in this order, and the signature covers these bytes.
  envelope.body = "{\"id\":" + dump_json(envelope.id) + ",\"event\":" + dump_json(envelope.event) +
                  ",\"createdAt\":" + dump_json(iso_from_ms(now_ms)) +
                  ",\"workspaceId\":" + dump_json(std::string(workspace_id)) +
                  ",\"data\":" + dump_json(data) + "}";
  return envelope;
}

// The timestamp is part of the signed message, so changing it invalidates the signature. For
// timestamp 1000 and body {} the HMAC covers "1000.{}" and the header reads "t=1000,v1=" followed
// by 64 hex digits. A receiver must use the raw body bytes, since re-serialised JSON may differ.
std::string sign_delivery(std::string_view secret, int64_t timestamp_ms, std::string_view body) {
  std::string t = std::to_string(timestamp_ms);
  std::string message = t + "." + std::string(body);
  return "t=" + t + ",v1=" + crypto::hex_encode(crypto::hmac_sha256(secret, message));
}

// "*" stands for every event. Matching is otherwise exact and case-sensitive, and entries that are
// not strings are skipped.
bool subscribes_to(const Json& events, std::string_view event) {
  if (!events.is_array()) return false;
  return std::any_of(events.begin(), events.end(), [&](const Json& e) {
    return e.is_string() && (e.get<std::string>() == event || e.get<std::string>() == "*");
  });
}

// --- Delivery ------------------------------------------------------------------------------------

DeliveryOutcome deliver(const HttpClient& http, std::string_view url, std::string_view secret,
                        const Envelope& envelope, long timeout_ms) {
  OutboundRequest request;
  request.method = "POST";
  request.url = std::string(url);
  request.headers = {
      {"Content-Type", "application/json"},
      {"User-Agent", "Vornic-Webhooks/1.0"},
      {"X-Vornic-Event", envelope.event},
      {"X-Vornic-Delivery", envelope.id},
      {"X-Vornic-Signature", sign_delivery(secret, envelope.timestamp_ms, envelope.body)}};
  request.body = envelope.body;
  request.connect_timeout_ms = timeout_ms;
  request.total_timeout_ms = timeout_ms;
  // Turns on the client's private-address guard for the send itself. The check at registration saw
  // only what the host resolved to at that time.
  request.guard_private = true;
  request.max_response_bytes = 256 * 1024;

  // A steady clock keeps the latency right when the system time is adjusted.
  auto started = std::chrono::steady_clock::now();
  OutboundResponse response = http.send(request);
  DeliveryOutcome outcome;
  outcome.latency_ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - started)
                                             .count());
  // An answer of any status, a 500 included, is recorded with its status and an excerpt of its
  // body. Without an answer the status keeps its default and the body holds the error text.
  if (response.answered()) {
    outcome.status = response.status;
    outcome.body = utf8_truncate(response.body, kResponseExcerptChars);
  } else {
    outcome.body = response.error.empty() ? "Delivery failed" : response.error;
  }
  return outcome;
}

std::vector<DeliveryOutcome> deliver_all(const HttpClient& http,
                                         const std::vector<TenantEndpoint>& endpoints,
                                         const Envelope& envelope) {
  // Sized up front so that each worker writes only its own slot. No lock is needed as long as the
  // vector is not resized while the threads run.
  std::vector<DeliveryOutcome> outcomes(endpoints.size());
  auto deliver_one = [&](size_t i) {
    const TenantEndpoint& e = endpoints[i];
    if (e.secret.empty()) {
      outcomes[i].body = "Delivery failed: the signing secret could not be decrypted";
      return;
    }
    outcomes[i] = deliver(http, e.url, e.secret, envelope, kDeliveryTimeoutMs);
  };
  // A single delivery runs on the calling thread. An empty list falls through, starts no workers
  // and returns an empty result.
  if (endpoints.size() == 1) {
    deliver_one(0);
    return outcomes;
  }
  std::atomic<size_t> next{0};
  size_t workers = std::min(endpoints.size(), kMaxParallelDeliveries);
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      // The atomic increment gives each index to exactly one worker. With 40 endpoints, 16 workers
      // share out indexes 0 to 15 first, and whichever finishes next takes 16, so a slow endpoint
      // holds up one worker only.
      for (size_t i = next++; i < endpoints.size(); i = next++) deliver_one(i);
    });
  }
  // The threads use this function's locals by reference, so they must end before it returns.
  for (auto& t : threads) t.join();
  return outcomes;
}

// --- Registry ------------------------------------------------------------------------------------

void check_endpoint_address(const Settings& settings, std::string_view url) {
  auto parts = parse_url(trim(url));
  if (!parts || (parts->scheme != "https" && parts->scheme != "http")) {
    throw BadRequest("Webhook url must be an absolute https:// address.");
  }
  addrinfo hints{};
  // Asks for IPv4 and IPv6 results alike, since a host may be public in one family and private in
  // the other.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(parts->host.c_str(), nullptr, &hints, &found) != 0 || !found) {
    throw BadRequest("Webhook url host could not be resolved: " + parts->host);
  }
  bool any_private = false;
  for (addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (a->ai_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
    } else if (a->ai_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text,
                sizeof text);
    }
    // One private address among several is enough to refuse the host.
    any_private = any_private || is_private_address(text);
  }
  // Released before the throw below, which would otherwise leak the list.
  freeaddrinfo(found);
  if (any_private && !settings.allow_private_peers) {
    throw BadRequest(
        "Webhook url must be publicly reachable: private, loopback and link-local addresses are "
        "not allowed.");
  }
}

std::vector<TenantEndpoint> list_endpoints(store::Db& db, const Settings& settings,
                                           std::string_view workspace_id) {
  std::vector<TenantEndpoint> endpoints;
  db.each(
      kSelectEndpoints,
      [&](const store::Row& r) { endpoints.push_back(endpoint_from_row(r, settings)); },
      workspace_id);
  return endpoints;
}

TenantEndpoint register_endpoint(http::Context& context, std::string_view workspace_id,
                                 std::string_view name, std::string_view url,
                                 const Json& subscribed_events) {
  // Fetched first, so a service without a key fails before the address lookup.
  std::string key = sealing_key(context.settings);
  check_endpoint_address(context.settings, url);
  TenantEndpoint e;
  e.id = ids::uuid();
  e.workspace_id = std::string(workspace_id);
  e.name = std::string(name);
  e.url = std::string(url);
  std::string uuid = ids::uuid();
  uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
  e.secret = std::string(kSecretPrefix) + uuid;
  e.subscribed_events = subscribed_events;
  e.created_at = e.updated_at = context.now_seconds();
  // Only the sealed form goes into the row; the record returned still carries the plain secret.
  context.db.execute(kInsertEndpoint, e.id, e.workspace_id, e.name, e.url,
                     crypto::seal(key, e.secret), dump_json(e.subscribed_events), e.created_at);
  return e;
}

void delete_endpoint(store::Db& db, std::string_view workspace_id, std::string_view id) {
  db.execute(kDeleteEndpoint, id, workspace_id);
}

Json recent_delivery_logs(store::Db& db, std::string_view workspace_id) {
  Json logs = Json::array();
  db.each(
      kRecentLogs,
      [&](const store::Row& r) {
        // A NULL status or body stays a JSON null, distinct from 0 or an empty text.
        logs.push_back({{"id", r.text(0)},
                        {"webhookId", r.text(1)},
                        {"event", r.text(2)},
                        {"payload", parse_stored_json(r.text(3), Json::object())},
                        {"responseStatus", r.is_null(4) ? Json() : Json(r.integer(4))},
                        {"responseBody", r.is_null(5) ? Json() : Json(r.text(5))},
                        {"attempts", r.integer(6)},
                        {"deliveredAt", iso_from_seconds(r.integer(7))}});
      },
      workspace_id);
  return logs;
}

Json endpoint_record(const TenantEndpoint& e, bool reveal_secret) {
  Json secret;
  if (reveal_secret) {
    secret = e.secret;
  } else {
    // The masked form shows the last four characters, so a secret ending in "9f3c" appears as the
    // prefix, eight dots and "9f3c". A secret of four characters or fewer shows no tail, as that
    // would reveal it whole.
    std::string tail = e.secret.size() > 4 ? e.secret.substr(e.secret.size() - 4) : "";
    secret = std::string(kSecretPrefix) + "••••••••" + tail;
  }
  return {{"id", e.id},
          {"workspaceId", e.workspace_id},
          {"name", e.name},
          {"url", e.url},
          {"secretKey", secret},
          {"subscribedEvents", e.subscribed_events},
          {"isActive", e.is_active},
          {"createdAt", iso_from_seconds(e.created_at)},
          {"updatedAt", iso_from_seconds(e.updated_at)}};
}

}  // namespace vornic::integrations
