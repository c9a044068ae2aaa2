#pragma once
// The diagnostic capture of every request to the Arattai webhook receiver
// (`arattai_webhook_debug_logs`): what came in, with credentials redacted, the workspace it was
// attributed to and whether its signature verified.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vornic::http {
struct Request;
}
namespace vornic::store {
class Db;
}

namespace vornic::messaging {

struct WebhookCapture {
  std::string id;  // "log_" + ms + "_" + 5 random base-36
  std::string method;
  std::string event_group;  // as received
  std::string url;          // the request path
  std::string headers;      // JSON object, sensitive values redacted
  std::string query;        // "?" + query string with token-like values redacted, or empty
  std::string body;         // the first 1000 characters of the raw body; empty for GET
  std::string ip;
  std::string created_at;  // ISO
  std::optional<std::string> workspace_id;
  std::optional<bool> signature_verified;  // nothing: not checked
};

WebhookCapture capture_request(const http::Request& request, std::string_view group,
                               int64_t now_ms);

// Writes the capture, creating the table when it is missing. Never throws: a failure is logged
// ("Failed to write webhook probe log:") and ignored. Inside a transaction a failed write leaves
// the transaction's other writes in place; a failure that ends the transaction itself (disk
// full, I/O error) is rethrown.
void write_capture(store::Db& db, const WebhookCapture& capture);
// Records the outcome on a capture written earlier (a buffered event being replayed).
void mark_capture(store::Db& db, std::string_view id,
                  const std::optional<std::string>& workspace_id,
                  std::optional<bool> signature_verified);

// The `limit` newest captures, newest first, as objects keyed by column. Throws store::Error.
Json recent_captures(store::Db& db, int limit);

// Creates the capture table (with this service's added columns) when it is missing.
void ensure_capture_table(store::Db& db);

}  // namespace vornic::messaging
