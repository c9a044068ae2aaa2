/*
 * Keeps captured webhook requests in a debug table that is created on first need. A capture is
 * first built in memory from the request, with redaction and truncation done there, and then
 * written as it stands; its workspace and signature result are either set before the write or
 * updated later by id. Writing and marking log their failures instead of passing them on, except
 * when the failure has ended a transaction the caller had open. Reading the captures back does
 * pass errors on.
 */
#include "messaging/webhook_log.h"

#include "core/ids.h"
#include "core/log.h"
#include "core/text.h"
#include "core/time.h"
#include "http/request.h"
#include "store/db.h"

namespace vornic::messaging {

namespace {

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS arattai_webhook_debug_logs (id text PRIMARY KEY, method text, "
    "event_group text, url text, headers text, query text, body text, ip text, created_at text, "
    "workspace_id text, signature_verified integer)";

constexpr std::string_view kInsertCapture =
    "INSERT INTO arattai_webhook_debug_logs (id, method, event_group, url, headers, query, body, "
    "ip, created_at, workspace_id, signature_verified) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

constexpr std::string_view kMarkCapture =
    "UPDATE arattai_webhook_debug_logs SET workspace_id = ?2, signature_verified = ?3 WHERE id = "
    "?1";

constexpr std::string_view kRecentCaptures =
    "SELECT id, method, event_group, url, headers, query, body, ip, created_at, workspace_id, "
    "signature_verified FROM arattai_webhook_debug_logs ORDER BY created_at DESC, rowid DESC "
    "LIMIT ?1";

// Three states reach the column: NULL for not checked, 1 for verified, 0 for failed.
std::optional<int64_t> verified_flag(std::optional<bool> verified) {
  if (!verified) return std::nullopt;
  return *verified ? 1 : 0;
}

void insert(store::Db& db, const WebhookCapture& c) {
  db.execute(kInsertCapture, c.id, c.method, c.event_group, c.url, c.headers, c.query, c.body, c.ip,
             c.created_at, c.workspace_id, verified_flag(c.signature_verified));
}

// A missing column of an older capture table is added by the store's column repairs; until
// then the capture is written without the attribution.
void insert_plain(store::Db& db, const WebhookCapture& c) {
  db.execute(
      "INSERT INTO arattai_webhook_debug_logs (id, method, event_group, url, headers, query, "
      "body, ip, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      c.id, c.method, c.event_group, c.url, c.headers, c.query, c.body, c.ip, c.created_at);
}

}  // namespace

WebhookCapture capture_request(const http::Request& request, std::string_view group,
                               int64_t now_ms) {
  WebhookCapture c;
  c.id = ids::timed("log_", now_ms, 5);
  c.method = request.method;
  c.event_group = std::string(group);
  c.url = request.path;
  Json headers = Json::object();
  for (const auto& [name, value] : log::redact_headers(request.headers)) {
    // A header that occurs more than once keeps all its values in one entry, so "a" followed by
    // "b" is stored as "a, b" instead of the last one winning.
    auto it = headers.find(name);
    if (it == headers.end()) {
      headers[name] = value;
    } else {
      *it = it->get<std::string>() + ", " + value;
    }
  }
  c.headers = dump_json(headers);
  c.query = request.query_string.empty() ? "" : log::redact_url("?" + request.query_string);
  c.body = request.method == "GET" ? "" : utf8_truncate(request.body, 1000);
  c.ip = request.client_address;
  // The forwarded address is used only when the connection itself gave none.
  if (c.ip.empty()) c.ip = request.header("x-forwarded-for");
  c.created_at = iso_from_ms(now_ms);
  return c;
}

void write_capture(store::Db& db, const WebhookCapture& capture) {
  // Noted before the write, because afterwards only the comparison with this value shows whether
  // the failure ended the caller's transaction.
  bool in_transaction = db.in_transaction();
  try {
    try {
      insert(db, capture);
    } catch (const store::Error& e) {
      // Only a missing table or column is worth another try. Creating the table cures the first;
      // it leaves an existing table without the newer columns unchanged, so the second insert
      // fails again and the plain one is used.
      if (!e.is_missing_schema()) throw;
      ensure_capture_table(db);
      try {
        insert(db, capture);
      } catch (const store::Error& again) {
        if (!again.is_missing_schema()) throw;
        insert_plain(db, capture);
      }
    }
  } catch (const std::exception& e) {
    // A failure that cost the caller its transaction is the caller's to handle.
    if (in_transaction && !db.in_transaction()) throw;
    log::error(std::string("Failed to write webhook probe log: ") + e.what());
  }
}

void mark_capture(store::Db& db, std::string_view id,
                  const std::optional<std::string>& workspace_id,
                  std::optional<bool> signature_verified) {
  if (id.empty()) return;
  bool in_transaction = db.in_transaction();
  try {
    db.execute(kMarkCapture, id, workspace_id, verified_flag(signature_verified));
  } catch (const std::exception& e) {
    // Swallowing the error here would let the caller go on writing as if its transaction were
    // still open.
    if (in_transaction && !db.in_transaction()) throw;
    log::error(std::string("Failed to write webhook probe log: ") + e.what());
  }
}

Json recent_captures(store::Db& db, int limit) {
  Json logs = Json::array();
  db.each(
      kRecentCaptures,
      [&](const store::Row& r) {
        Json row = Json::object();
        // The names follow the column order of the select, so a column added to one must be added
        // to the other at the same place; index 10 is the signature flag.
        for (int i = 0; i < r.columns(); ++i) {
          static const char* names[] = {
              "id",   "method", "event_group", "url",          "headers",           "query",
              "body", "ip",     "created_at",  "workspace_id", "signature_verified"};
          if (r.is_null(i)) {
            row[names[i]] = nullptr;
          } else if (i == 10) {
            row[names[i]] = r.integer(i) == 1;
          } else {
            row[names[i]] = r.text(i);
          }
        }
        logs.push_back(std::move(row));
      },
      limit);
  return logs;
}

void ensure_capture_table(store::Db& db) {
  db.exec(kCreateTable);
}

}  // namespace vornic::messaging
