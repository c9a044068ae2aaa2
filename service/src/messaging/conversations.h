#pragma once
// Conversations: one thread per contact, listed newest activity first with their contact;
// started (or found) for a contact or a phone number; given a status or an assignee.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vornic::store {
class Db;
}  // namespace vornic::store

namespace vornic::messaging {

struct ConversationListQuery {
  std::string status;  // empty or "ALL": every status; otherwise compared exactly
  int64_t limit = 50;
  int64_t offset = 0;
};

// The page of conversations, each with a nested `contact` {id, name, phoneNumber, avatarUrl,
// tags, customAttributes}, ordered by last activity (then id), newest first.
Json list_conversations(store::Db& db, std::string_view workspace_id,
                        const ConversationListQuery& query);

// The statements behind the list (for query-plan checks): ?1 workspace, ?2 limit, ?3 offset,
// ?4 status.
extern const char* const kConversationPageSql;
extern const char* const kConversationPageByStatusSql;

// The workspace's conversation with its nested contact, or nothing.
std::optional<Json> find_conversation(store::Db& db, std::string_view workspace_id,
                                      std::string_view conversation_id);

struct StartConversation {
  std::string contact_id;
  std::string phone_number;   // trimmed
  std::string customer_name;  // trimmed
};

struct StartedConversation {
  Json conversation;  // with `contact`: the full contact record
  bool is_existing = false;
};

// Finds the contact (by id, else by exact phone, else creates one with the placeholder Arattai
// user id "usr_" + the phone's digits) and its conversation, creating a conversation with a
// fresh 48-hour window when there is none. Throws BadRequest when neither id nor phone is given
// and NotFound when the id names no contact of the workspace.
StartedConversation start_conversation(store::Db& db, std::string_view workspace_id,
                                       const StartConversation& request, int64_t now_ms);

struct ConversationChange {
  std::optional<std::string> status;  // set when present
  bool set_assignee = false;
  std::optional<std::string> assignee;  // nothing unassigns
};

// False when the workspace has no such conversation.
bool update_conversation(store::Db& db, std::string_view workspace_id,
                         std::string_view conversation_id, const ConversationChange& change);

// Reading a history page clears the unread counter; writes only when it is not already 0.
void clear_unread(store::Db& db, std::string_view workspace_id, std::string_view conversation_id);

}  // namespace vornic::messaging
