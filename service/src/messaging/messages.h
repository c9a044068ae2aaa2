#pragma once
// Stored messages as the inbox reads them: the answer record and the history of a conversation,
// paged newest-first by (created_at, id) so that messages of the same second are neither skipped
// nor repeated.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vornic::store {
class Db;
class Row;
}  // namespace vornic::store

namespace vornic::messaging {

// The columns message_json reads, in its order, for "SELECT <kMessageColumns> FROM messages".
extern const char* const kMessageColumns;
// {id, workspaceId, conversationId, direction, type, content, mediaUrl, mediaMetadata,
//  arattaiMessageId, status, metadata, createdAt} of a row selected with kMessageColumns.
Json message_json(const store::Row& row);
// A workspace's message by id, or nothing.
std::optional<Json> find_message(store::Db& db, std::string_view workspace_id,
                                 std::string_view message_id);

struct HistoryQuery {
  int64_t limit = 50;
  // Only messages created strictly before this instant (epoch ms).
  std::optional<int64_t> before_ms;
  // The id of the oldest message the reader holds; when it names a message of the conversation,
  // the page continues just before it in (created_at, id) order and `before_ms` is not needed.
  std::string before_id;
};

struct HistoryPage {
  Json messages = Json::array();  // oldest first
  bool has_more = false;
  Json next_cursor;  // {before, beforeId} of the oldest message returned while has_more, else null
};

// The statements behind the pages (for query-plan checks): ?1 conversation, ?2 workspace, then
// the limit, or the cursor's created_at and id and the limit.
extern const char* const kNewestHistoryPageSql;
extern const char* const kHistoryPageBeforeMessageSql;

// The conversation (already known to belong to the workspace) one page at a time.
HistoryPage read_history(store::Db& db, std::string_view workspace_id,
                         std::string_view conversation_id, const HistoryQuery& query);

}  // namespace vornic::messaging
