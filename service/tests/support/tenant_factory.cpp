/*
 * Writes tenants straight into the store, without going through the service's sign-up or login
 * routes. make_tenant inserts the user, organization, workspace and membership and then signs a
 * session cookie; add_member does the same for another user of an existing workspace. sign_in puts
 * that cookie into a TestClient. The settings passed in must hold the service's own session
 * secret, or the cookie will not verify.
 */
#include "support/tenant_factory.h"

#include "auth/session.h"
#include "core/crypto.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/time.h"

namespace vornic::testing {

namespace {

std::string new_user(store::Db& db, const std::string& email, const std::string& role) {
  std::string id = ids::random("usr_", 11);
  int64_t now = Clock().now_seconds();
  db.execute(
      "INSERT INTO users (id, email, password_hash, name, role, created_at, updated_at) "
      "VALUES (?1, ?2, '', ?3, ?4, ?5, ?5)",
      id, normalize_email(email), email.substr(0, email.find('@')), role, now);
  return id;
}

std::string cookie_for(store::Db& db, const Settings& settings, const TestTenant& t) {
  // Both callers do this last, once the user and membership rows for these ids exist.
  return auth::sign_session_cookie(settings,
                                   auth::session_cookie_for(db, t.user_id, t.workspace_id));
}

}  // namespace

TestTenant make_tenant(store::Db& db, const Settings& settings, const std::string& email,
                       const std::string& workspace_name) {
  TestTenant t;
  // This is real time, not the fixture's ManualClock, so the two drift apart once a test moves its
  // clock.
  int64_t now = Clock().now_seconds();
  t.email = normalize_email(email);
  t.name = email.substr(0, email.find('@'));
  t.role = "OWNER";
  t.org_id = ids::random("org_", 11);
  t.workspace_id = ids::random("ws_", 11);
  t.user_id = new_user(db, email, "OWNER");
  db.execute(
      "INSERT INTO organizations (id, name, slug, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, "
      "?4)",
      t.org_id, workspace_name, t.org_id, now);
  db.execute("INSERT INTO workspaces (id, org_id, name, created_at) VALUES (?1, ?2, ?3, ?4)",
             t.workspace_id, t.org_id, workspace_name, now);
  db.execute(
      "INSERT INTO workspace_members (id, workspace_id, user_id, email, name, role, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 'OWNER', ?6)",
      ids::random("mem_", 7), t.workspace_id, t.user_id, t.email, t.name, now);
  t.cookie = cookie_for(db, settings, t);
  return t;
}

TestTenant add_member(store::Db& db, const Settings& settings, const TestTenant& tenant,
                      const std::string& email, const std::string& role) {
  // The copy carries over the organization and workspace ids; the other fields, cookie included,
  // are overwritten below.
  TestTenant m = tenant;
  m.email = normalize_email(email);
  m.name = email.substr(0, email.find('@'));
  m.role = role;
  // The same role goes into the user row and the membership row.
  m.user_id = new_user(db, email, role);
  db.execute(
      "INSERT INTO workspace_members (id, workspace_id, user_id, email, name, role, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      ids::random("mem_", 7), m.workspace_id, m.user_id, m.email, m.name, role,
      Clock().now_seconds());
  m.cookie = cookie_for(db, settings, m);
  return m;
}

void sign_in(TestClient& client, const TestTenant& tenant) {
  // The jar holds encoded values, so encode here; cookie() then returns the signed value
  // unchanged. Signing in again replaces the previous session.
  client.set_cookie("vornic_session", uri_component_encode(tenant.cookie));
}

}  // namespace vornic::testing
