/*
 * Reads stored messages and shapes their rows as JSON. The selects that return messages share one
 * column list, which `message_json` decodes by position. `read_history` picks one of three
 * statements, depending on whether the reader's cursor names a known message, gives only an
 * instant or is absent. Rows are fetched newest first, so that the limit keeps those nearest the
 * cursor, and are then reversed for display.
 */
#include "messaging/messages.h"

#include <algorithm>
#include <vector>

#include "core/time.h"
#include "store/db.h"

namespace vornic::messaging {

// A macro, so that the list joins the neighbouring literals at compile time. Its order is a
// contract with the indexes 0 to 11 in `message_json`: a column inserted in the middle shifts each
// one after it.
#define MESSAGE_COLUMNS                                                                      \
  "id, workspace_id, conversation_id, direction, type, content, media_url, media_metadata, " \
  "arattai_message_id, status, metadata, created_at"

const char* const kMessageColumns = MESSAGE_COLUMNS;

const char* const kNewestHistoryPageSql = "SELECT " MESSAGE_COLUMNS
                                          " FROM messages "
                                          "WHERE conversation_id = ?1 AND workspace_id = ?2 "
                                          "ORDER BY created_at DESC, id DESC LIMIT ?3";

// Strictly before a message in (created_at, id) order.
const char* const kHistoryPageBeforeMessageSql =
    "SELECT " MESSAGE_COLUMNS
    " FROM messages "
    "WHERE conversation_id = ?1 AND workspace_id = ?2 AND (created_at, id) < (?3, ?4) "
    "ORDER BY created_at DESC, id DESC LIMIT ?5";

namespace {

constexpr const char* kMessageById = "SELECT " MESSAGE_COLUMNS
                                     " FROM messages "
                                     "WHERE id = ?1 AND workspace_id = ?2";

// Bound to the conversation and workspace, so an id from elsewhere finds no row and cannot steer
// the page.
constexpr const char* kCursorOfMessage =
    "SELECT created_at, id FROM messages WHERE id = ?1 AND conversation_id = ?2 AND "
    "workspace_id = ?3";

// Strictly before an instant: created_at (whole seconds) < ?3.
constexpr const char* kPageBeforeInstant =
    "SELECT " MESSAGE_COLUMNS
    " FROM messages "
    "WHERE conversation_id = ?1 AND workspace_id = ?2 AND created_at < ?3 "
    "ORDER BY created_at DESC, id DESC LIMIT ?4";

// Lets only objects and arrays through; an absent column or a stored scalar such as `5` becomes
// null.
Json stored_object(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  Json value = parse_stored_json(*text, nullptr);
  return value.is_object() || value.is_array() ? value : Json(nullptr);
}

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Json message_json(const store::Row& r) {
  return Json{{"id", r.text(0)},
              {"workspaceId", r.text(1)},
              {"conversationId", r.text(2)},
              {"direction", r.text(3)},
              {"type", r.text(4)},
              {"content", optional_text(r.optional_text(5))},
              {"mediaUrl", optional_text(r.optional_text(6))},
              {"mediaMetadata", stored_object(r.optional_text(7))},
              {"arattaiMessageId", optional_text(r.optional_text(8))},
              {"status", r.text(9)},
              {"metadata", stored_object(r.optional_text(10))},
              {"createdAt", iso_from_seconds(r.integer(11))}};
}

std::optional<Json> find_message(store::Db& db, std::string_view workspace_id,
                                 std::string_view message_id) {
  return db.first(kMessageById, message_json, message_id, workspace_id);
}

HistoryPage read_history(store::Db& db, std::string_view workspace_id,
                         std::string_view conversation_id, const HistoryQuery& query) {
  std::vector<Json> rows;  // newest first
  auto collect = [&](const store::Row& r) { rows.push_back(message_json(r)); };

  std::optional<std::pair<int64_t, std::string>> cursor;
  if (!query.before_id.empty()) {
    // The message's time is looked up by its id, so the position is exact even if the reader sent
    // no `before`.
    cursor = db.first(
        kCursorOfMessage,
        [](const store::Row& r) { return std::make_pair(r.integer(0), r.text(1)); },
        query.before_id, conversation_id, workspace_id);
  }
  if (cursor) {
    db.each(kHistoryPageBeforeMessageSql, collect, conversation_id, workspace_id, cursor->first,
            cursor->second, query.limit);
  } else if (query.before_ms) {
    // created_at * 1000 < before_ms  <=>  created_at < ceil(before_ms / 1000)
    int64_t bound =
        *query.before_ms >= 0 ? (*query.before_ms + 999) / 1000 : -((-*query.before_ms) / 1000);
    db.each(kPageBeforeInstant, collect, conversation_id, workspace_id, bound, query.limit);
  } else {
    db.each(kNewestHistoryPageSql, collect, conversation_id, workspace_id, query.limit);
  }

  HistoryPage page;
  page.has_more = static_cast<int64_t>(rows.size()) == query.limit;
  if (page.has_more && !rows.empty()) {
    // Read before the loop below moves the rows out. The id matters for ties: with a, b and c in
    // one second and a limit of 2, the first page holds b and c, and only the id b lets the next
    // page reach a.
    const Json& oldest = rows.back();
    page.next_cursor = Json{{"before", oldest["createdAt"]}, {"beforeId", oldest["id"]}};
  }
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) page.messages.push_back(std::move(*it));
  return page;
}

}  // namespace vornic::messaging
