/*
 * Sets up two signed-in workspaces and writes contacts, conversations, messages and list
 * memberships for them with plain SQL, bypassing the routes under test. SetUp must run before the
 * helpers, because they take a workspace from the tenants it makes. Rows build on each other
 * through ids the test chooses: a contact first, then its conversation, then the messages. Times
 * are in seconds of the fixture's clock, so a test places rows before or after now() exactly.
 */
#include "messaging/inbox_fixture.h"

#include "store/db.h"

namespace vornic::testing {

void InboxFixture::SetUp() {
  // The base comes first, because the tenants are written through db() and signed in on clients of
  // the running service.
  ServiceFixture::SetUp();
  acme = make_tenant(db(), settings, "owner@acme.test", "Acme Store");
  other = make_tenant(db(), settings, "owner@rival.test", "Rival Shop");
  sign_in(api, acme);
  // The header gives this client an empty address as a placeholder; it becomes usable only here.
  rival = client();
  sign_in(rival, other);
}

std::string InboxFixture::arattai_user_of(const std::string& phone) {
  std::string id = "7";
  // The plus and any separators are dropped, so +919811111111 gives 7919811111111, the id that the
  // send tests expect on the wire.
  for (char c : phone)
    if (c >= '0' && c <= '9') id.push_back(c);
  return id;
}

// created_at is the current time even when updated_at is given, so a test that orders contacts
// does so through updated_at.
void InboxFixture::add_contact(const TestTenant& t, const std::string& id, const std::string& phone,
                               const std::string& name, std::optional<int64_t> updated_at,
                               const std::string& consent) {
  db().execute(
      "INSERT INTO contacts (id, workspace_id, arattai_user_id, phone_number, name, tags, "
      "custom_attributes, marketing_consent, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, '[\"VIP\"]', '{\"city\":\"Pune\"}', ?6, ?7, ?8)",
      id, t.workspace_id, arattai_user_of(phone), phone, name, consent, now(),
      updated_at.value_or(now()));
}

void InboxFixture::add_conversation(const TestTenant& t, const std::string& id,
                                    const std::string& contact_id, int64_t last_message_at,
                                    std::optional<int64_t> expires_at, const std::string& status,
                                    int64_t unread) {
  // last_message_at also serves as the creation time, through the shared ?7.
  db().execute(
      "INSERT INTO conversations (id, workspace_id, contact_id, status, session_expires_at, "
      "unread_count, last_message_snippet, last_message_at, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'last words', ?7, ?7)",
      id, t.workspace_id, contact_id, status, expires_at, unread, last_message_at);
}

void InboxFixture::add_message(const TestTenant& t, const std::string& id,
                               const std::string& conversation_id, int64_t created_at,
                               const std::string& direction, const std::string& content,
                               const std::optional<std::string>& arattai_id) {
  db().execute(
      "INSERT INTO messages (id, workspace_id, conversation_id, direction, type, content, "
      "arattai_message_id, status, created_at) VALUES (?1, ?2, ?3, ?4, 'TEXT', ?5, ?6, 'SENT', ?7)",
      id, t.workspace_id, conversation_id, direction, content, arattai_id, created_at);
}

void InboxFixture::add_membership(const TestTenant& t, const std::string& list_id,
                                  const std::string& member_id, const std::string& contact_id,
                                  const std::string& status) {
  // Several memberships can share one list: the first call creates it and later calls with the
  // same id leave it as it is.
  db().execute(
      "INSERT OR IGNORE INTO audience_lists (id, workspace_id, name, created_at, updated_at) "
      "VALUES (?1, ?2, 'Newsletter', ?3, ?3)",
      list_id, t.workspace_id, now());
  db().execute(
      "INSERT INTO audience_list_members (id, workspace_id, list_id, contact_id, status, "
      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      member_id, t.workspace_id, list_id, contact_id, status, now());
}

std::optional<std::string> InboxFixture::text_of(const std::string& sql, const std::string& arg) {
  return db().scalar_text(sql, arg);
}

int64_t InboxFixture::count_of(const std::string& sql, const std::string& arg) {
  // No value reads as 0, so a test expecting 0 also passes when the query yields no row.
  return db().scalar_int(sql, arg).value_or(0);
}

}  // namespace vornic::testing
