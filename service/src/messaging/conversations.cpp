/*
 * Reads and changes conversation rows and turns each one, joined with its contact, into JSON. The
 * conversation selects share one column list that conversation_json reads by position, so the two
 * must change together. Starting a conversation runs in one transaction: it resolves or creates
 * the contact, tries the insert, then reads back whichever row the contact now has. Each statement
 * is bound to the workspace id, so an id from another workspace behaves like one that does not
 * exist.
 */
#include "messaging/conversations.h"

#include <cctype>

#include "core/errors.h"
#include "core/ids.h"
#include "core/time.h"
#include "messaging/contacts.h"
#include "messaging/service_window.h"
#include "store/db.h"

namespace vornic::messaging {

// Position is the contract here: conversation_json reads 0 to 9 as the conversation and 10 to 15
// as the contact. A column added in the middle shifts each index after it.
#define CONVERSATION_COLUMNS                                                              \
  "cv.id, cv.workspace_id, cv.contact_id, cv.assigned_user_id, cv.status, "               \
  "cv.session_expires_at, cv.unread_count, cv.last_message_snippet, cv.last_message_at, " \
  "cv.created_at, ct.id, ct.name, ct.phone_number, ct.avatar_url, ct.tags, "              \
  "ct.custom_attributes"

// Conversations without a contact row are not listed (the join), so the nested contact is
// always present.
const char* const kConversationPageSql =
    "SELECT " CONVERSATION_COLUMNS
    " FROM conversations cv JOIN contacts ct "
    "ON ct.id = cv.contact_id WHERE cv.workspace_id = ?1 "
    "ORDER BY cv.last_message_at DESC, cv.id DESC LIMIT ?2 OFFSET ?3";

// The status takes ?4, not ?2, so that workspace, limit and offset keep the same numbers as in the
// unfiltered statement and the status is simply bound last.
const char* const kConversationPageByStatusSql =
    "SELECT " CONVERSATION_COLUMNS
    " FROM conversations cv JOIN contacts ct "
    "ON ct.id = cv.contact_id WHERE cv.workspace_id = ?1 AND cv.status = ?4 "
    "ORDER BY cv.last_message_at DESC, cv.id DESC LIMIT ?2 OFFSET ?3";

namespace {

constexpr const char* kConversationById =
    "SELECT " CONVERSATION_COLUMNS
    " FROM conversations cv JOIN contacts ct "
    "ON ct.id = cv.contact_id WHERE cv.id = ?1 AND cv.workspace_id = ?2";

// Yields at most one row, since the insert's conflict target makes contact_id unique.
constexpr const char* kConversationOfContact =
    "SELECT " CONVERSATION_COLUMNS
    " FROM conversations cv JOIN contacts ct "
    "ON ct.id = cv.contact_id WHERE cv.contact_id = ?1 AND cv.workspace_id = ?2";

// Several contacts may share a phone; the oldest wins and the id breaks ties, so repeated starts
// settle on the same contact.
constexpr const char* kContactIdByPhone =
    "SELECT id FROM contacts WHERE workspace_id = ?1 AND phone_number = ?2 "
    "ORDER BY created_at, id LIMIT 1";

constexpr const char* kContactIdByArattaiUser =
    "SELECT id FROM contacts WHERE workspace_id = ?1 AND arattai_user_id = ?2";

// ?1 id, ?2 workspace, ?3 Arattai user id, ?4 phone, ?5 name, ?6 now.
constexpr const char* kInsertDirectContact =
    "INSERT INTO contacts (id, workspace_id, arattai_user_id, phone_number, name, tags, "
    "custom_attributes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, "
    "'[\"Direct Inbound\"]', '{\"sessionStatus\":\"ACTIVE\",\"sessionHoursLeft\":48}', ?6, ?6) "
    "ON CONFLICT DO NOTHING";

// One conversation per contact: a concurrent start finds the other's row.
constexpr const char* kInsertConversation =
    "INSERT INTO conversations (id, workspace_id, contact_id, assigned_user_id, status, "
    "session_expires_at, unread_count, last_message_snippet, last_message_at, created_at) "
    "VALUES (?1, ?2, ?3, NULL, 'OPEN', ?4, 0, 'Conversation started', ?5, ?5) "
    "ON CONFLICT (contact_id) DO NOTHING";

// A null ?3 keeps the status. The assignee needs its own flag, ?4, because null is a real value
// there: it unassigns, and COALESCE could not tell that from "leave alone".
constexpr const char* kUpdateConversation =
    "UPDATE conversations SET status = COALESCE(?3, status), "
    "assigned_user_id = CASE WHEN ?4 THEN ?5 ELSE assigned_user_id END "
    "WHERE id = ?1 AND workspace_id = ?2";

constexpr const char* kClearUnread =
    "UPDATE conversations SET unread_count = 0 WHERE id = ?1 AND workspace_id = ?2 AND "
    "unread_count <> 0";

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Nullable columns become JSON null. Tags and attributes are checked again after parsing, so
// stored text that is valid JSON of the wrong kind, such as {} for tags, still comes out as an
// empty array or object.
Json conversation_json(const store::Row& r) {
  auto expires = r.optional_integer(5);
  Json tags = parse_stored_json(r.optional_text(14).value_or(""), Json::array());
  Json attributes = parse_stored_json(r.optional_text(15).value_or(""), Json::object());
  return Json{{"id", r.text(0)},
              {"workspaceId", r.text(1)},
              {"contactId", r.text(2)},
              {"assignedUserId", optional_text(r.optional_text(3))},
              {"status", r.text(4)},
              {"sessionExpiresAt", expires ? Json(iso_from_seconds(*expires)) : Json(nullptr)},
              {"unreadCount", r.integer(6)},
              {"lastMessageSnippet", optional_text(r.optional_text(7))},
              {"lastMessageAt", iso_from_seconds(r.integer(8))},
              {"createdAt", iso_from_seconds(r.integer(9))},
              {"contact",
               {{"id", r.text(10)},
                {"name", optional_text(r.optional_text(11))},
                {"phoneNumber", optional_text(r.optional_text(12))},
                {"avatarUrl", optional_text(r.optional_text(13))},
                {"tags", tags.is_array() ? tags : Json::array()},
                {"customAttributes", attributes.is_object() ? attributes : Json::object()}}}};
}

// Keeps only the digits: "+1 555-0100" gives "15550100", and text without digits gives an empty
// string. The cast matters because isdigit is undefined for negative char values.
std::string digits_of(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

// The contact for a phone: the workspace's contact with exactly that phone, else a new one.
// Caller holds a write transaction.
std::string contact_for_phone(store::Db& db, std::string_view workspace_id,
                              const StartConversation& request, int64_t now_ms) {
  // The exact match comes before the digit check, so a stored phone without digits can still be
  // found, though no new contact is made for one.
  if (auto id = db.scalar_text(kContactIdByPhone, workspace_id, request.phone_number)) return *id;
  std::string digits = digits_of(request.phone_number);
  if (digits.empty()) throw BadRequest("phoneNumber must contain digits");
  // Built from digits alone, so "+1 555-0100" and "15550100" both give "usr_15550100" and the
  // second spelling leads back to the first contact.
  std::string user_id = "usr_" + digits;
  std::string id = ids::timed("cnt_", now_ms, 4);
  const std::string& name =
      request.customer_name.empty() ? request.phone_number : request.customer_name;
  // The insert ignores conflicts, so a count of zero means that an existing row stood in the way
  // and the lookup below has to find it.
  if (db.execute(kInsertDirectContact, id, workspace_id, user_id, request.phone_number, name,
                 now_ms / 1000) > 0) {
    return id;
  }
  // The same digits written another way already have a contact (or one was just made).
  if (auto existing = db.scalar_text(kContactIdByArattaiUser, workspace_id, user_id))
    return *existing;
  // The insert was ignored, yet this workspace has no contact with that user id, so there is no
  // contact id to return.
  throw ServerError("Unable to create conversation at this time.",
                    "contact id collision for a new direct contact");
}

}  // namespace

Json list_conversations(store::Db& db, std::string_view workspace_id,
                        const ConversationListQuery& query) {
  Json conversations = Json::array();
  // Appends in the order the rows arrive, so the statement's ORDER BY decides the order of the
  // array.
  auto collect = [&](const store::Row& r) { conversations.push_back(conversation_json(r)); };
  if (query.status.empty() || query.status == "ALL") {
    db.each(kConversationPageSql, collect, workspace_id, query.limit, query.offset);
  } else {
    db.each(kConversationPageByStatusSql, collect, workspace_id, query.limit, query.offset,
            query.status);
  }
  return conversations;
}

std::optional<Json> find_conversation(store::Db& db, std::string_view workspace_id,
                                      std::string_view conversation_id) {
  return db.first(kConversationById, conversation_json, conversation_id, workspace_id);
}

StartedConversation start_conversation(store::Db& db, std::string_view workspace_id,
                                       const StartConversation& request, int64_t now_ms) {
  if (request.contact_id.empty() && request.phone_number.empty())
    throw BadRequest("contactId or phoneNumber required");
  int64_t now = now_ms / 1000;

  // Covers the contact as well as the conversation: a throw before the commit must not leave a new
  // contact behind without its conversation.
  store::Transaction tx(db);
  std::string contact_id = request.contact_id;
  if (!contact_id.empty()) {
    if (!find_contact(db, workspace_id, contact_id)) throw NotFound("Contact not found");
  } else {
    contact_id = contact_for_phone(db, workspace_id, request, now_ms);
  }
  // The insert is tried without looking first, and its row count tells a new conversation from an
  // existing one. An existing row is left as it is, including its window; only a new one expires
  // 48 hours from now, 172800 seconds later.
  bool created = db.execute(kInsertConversation, ids::timed("conv_", now_ms, 4), workspace_id,
                            contact_id, now + kServiceWindowSeconds, now) > 0;
  // Looked up by contact, not by the id generated above, because an existing conversation carries
  // a different id.
  auto conversation = db.first(kConversationOfContact, conversation_json, contact_id, workspace_id);
  if (!conversation) {
    // The contact's conversation belongs to another workspace: a foreign row, never shown.
    throw NotFound("Contact not found");
  }
  // Read inside the transaction so that it matches the conversation; it then replaces the shorter
  // nested contact from the join.
  auto contact = find_contact(db, workspace_id, contact_id);
  tx.commit();
  (*conversation)["contact"] = contact ? *contact : Json(nullptr);
  return {std::move(*conversation), !created};
}

bool update_conversation(store::Db& db, std::string_view workspace_id,
                         std::string_view conversation_id, const ConversationChange& change) {
  // The result rests on the matched row, not on a difference in values: a change with no status
  // and no assignee flag still returns true for an existing conversation.
  return db.execute(kUpdateConversation, conversation_id, workspace_id, change.status,
                    change.set_assignee, change.assignee) > 0;
}

void clear_unread(store::Db& db, std::string_view workspace_id, std::string_view conversation_id) {
  // The row count is dropped on purpose: an unknown conversation and one already at 0 both pass
  // silently.
  db.execute(kClearUnread, conversation_id, workspace_id);
}

}  // namespace vornic::messaging
