#pragma once
// The contact book: the workspace's customers with their consent, their service-window state,
// last message and audience memberships; single creates, imports, edits and deletes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vornic::store {
class Db;
class Row;
}  // namespace vornic::store

namespace vornic::messaging {

// The columns contact_json reads, in its order.
extern const char* const kContactColumns;
// {id, workspaceId, arattaiUserId, phoneNumber, name, avatarUrl, source, tags, customAttributes,
//  marketingConsent, optedOutAt, optedInAt, createdAt, updatedAt}; `offset` is the index of the
// first contact column in the row.
Json contact_json(const store::Row& row, int offset = 0);
std::optional<Json> find_contact(store::Db& db, std::string_view workspace_id,
                                 std::string_view contact_id);

// Brings the workspace's audience memberships in step with consent: UNSUBSCRIBED memberships of
// OPTED_IN contacts become SUBSCRIBED; SUBSCRIBED ones of OPTED_OUT contacts become UNSUBSCRIBED
// with the reason "STOP". Writes only when something is out of step.
void reconcile_consent(store::Db& db, std::string_view workspace_id, int64_t now_seconds);

// Every contact of the workspace, newest `updated_at` first, each with conversationId,
// sessionStatus, sessionHoursLeft, lastMessage, lastMessageTime and audiences: the JSON text of
// the array appended to `out`, written straight from the rows. At most four books are built at a
// time (each is held whole in memory); a caller that waits 30 seconds for its turn gets
// Unavailable.
void append_contact_book(std::string& out, store::Db& db, std::string_view workspace_id,
                         int64_t now_ms);

// The statements behind the book (for query-plan checks): ?1 workspace.
extern const char* const kContactBookSql;
extern const char* const kContactMembershipsSql;

struct CreatedContact {
  Json contact;
  bool inserted = false;  // false: an existing contact with the id was updated
};
// A single contact from a request body. Throws BadRequest for missing or malformed fields and
// Conflict when the id or Arattai user id is taken by a contact this workspace cannot update.
CreatedContact create_contact(store::Db& db, std::string_view workspace_id, const Json& body,
                              int64_t now_ms);

struct ImportResult {
  Json contacts = Json::array();  // the stored records, in the order processed
  int64_t skipped = 0;            // elements without name or phone, or that changed no row
};
// Many contacts in one transaction. An element whose insert meets an existing contact updates
// the workspace's contacts that have its phone number instead.
ImportResult import_contacts(store::Db& db, std::string_view workspace_id, const Json& elements,
                             int64_t now_ms);

// Applies the fields present in the body to the workspace's contact `id` and moves its
// memberships with a consent change, in one transaction. The updated record, or nothing when the
// workspace has no such contact. Throws BadRequest for malformed fields.
std::optional<Json> update_contact(store::Db& db, std::string_view workspace_id,
                                   std::string_view id, const Json& body, int64_t now_seconds);

// False when the workspace has no such contact. Its conversations, messages and memberships go
// with it.
bool delete_contact(store::Db& db, std::string_view workspace_id, std::string_view id);

}  // namespace vornic::messaging
