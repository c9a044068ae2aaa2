// Sessions, API tokens and workspace tenancy: the signed cookie and its tampering, the choice of
// workspace, the isolation checks, token look-up, and two tenants that never see each other.
#include <gtest/gtest.h>

#include "auth/admin_token.h"
#include "auth/session.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "core/ids.h"
#include "core/text.h"
#include "http/context.h"
#include "support/service_fixture.h"
#include "support/tenant_factory.h"

namespace vornic::testing {
namespace {

class Sessions : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    acme = make_tenant(db(), settings, "owner@acme.test", "Acme");
    globex = make_tenant(db(), settings, "owner@globex.test", "Globex");
  }

  // A request as the browser sends it; `cookie` is the decoded cookie value.
  http::Request request(const std::string& cookie, const std::string& method = "GET") {
    http::Request r;
    r.method = method;
    r.path = "/api/test";
    if (!cookie.empty()) {
      r.headers.emplace_back("cookie", "a=1; vornic_session=" + uri_component_encode(cookie));
    }
    return r;
  }
  std::optional<auth::SessionContext> resolve(const http::Request& r) {
    http::Context context(r, db(), settings, clock, http);
    return auth::resolve_session(context);
  }
  std::optional<auth::SessionContext> resolve(const std::string& cookie) {
    return resolve(request(cookie));
  }
  std::optional<auth::ApiCaller> authenticate(const http::Request& r) {
    http::Context context(r, db(), settings, clock, http);
    return auth::authenticate_api_request(context);
  }
  std::string signed_cookie(auth::SessionCookie content) {
    return auth::sign_session_cookie(settings, content);
  }
  auth::SessionCookie content_for(const TestTenant& t) {
    return auth::session_cookie_for(db(), t.user_id, t.workspace_id);
  }
  // A second workspace in the tenant's organization, with the tenant's owner as a member.
  std::string add_workspace(const TestTenant& t, const std::string& role = "OWNER") {
    std::string ws = ids::random("ws_", 11);
    db().execute("INSERT INTO workspaces (id, org_id, name, created_at) VALUES (?1, ?2, 'Two', 1)",
                 ws, t.org_id);
    db().execute(
        "INSERT INTO workspace_members (id, workspace_id, user_id, email, name, role, created_at) "
        "VALUES (?1, ?2, ?3, ?4, 'x', ?5, 1)",
        ids::random("mem_", 7), ws, t.user_id, t.email, role);
    return ws;
  }

  HttpClient http{true};
  TestTenant acme, globex;
};

TEST_F(Sessions, SignedCookieResolvesToTheUserAndWorkspace) {
  auto session = resolve(acme.cookie);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->userId, acme.user_id);
  EXPECT_EQ(session->email, "owner@acme.test");
  EXPECT_EQ(session->role, "OWNER");
  EXPECT_EQ(session->workspaceId, acme.workspace_id);
  EXPECT_EQ(session->workspaceName, "Acme");
  EXPECT_EQ(session->organizationId, acme.org_id);
  EXPECT_FALSE(session->impersonated);

  auth::SessionCookie upper = content_for(acme);
  upper.email = "  OWNER@Acme.TEST ";
  EXPECT_EQ(resolve(signed_cookie(upper))->userId, acme.user_id);
}

TEST_F(Sessions, TamperedOrForeignCookiesCountAsNoCookie) {
  const std::string good = acme.cookie;
  const size_t dot = good.rfind('.');
  const std::string content = good.substr(0, dot);
  const std::string signature = good.substr(dot + 1);
  auto sign_with = [&](const std::string& key, const std::string& text) {
    return text + "." + crypto::base64url_encode(crypto::hmac_sha256(key, text));
  };
  // The content re-pointed at another tenant under the original signature.
  std::string swapped = content;
  std::string from = uri_component_encode(acme.email);
  swapped.replace(swapped.find(from), from.size(), uri_component_encode(globex.email));

  auth::SessionCookie stale = content_for(acme);
  stale.sessionVersion += 1;
  auth::SessionCookie impersonation = content_for(acme);
  impersonation.impersonatedBy = "root@vornic.test";  // without an expiry
  auth::SessionCookie expired = impersonation;
  expired.expiresAt = clock.now_seconds() - 1;

  struct Case {
    const char* what;
    std::string cookie;
  } cases[] = {
      {"content changed", swapped + "." + signature},
      {"signature removed", content},
      {"signature emptied", content + "."},
      {"signature altered",
       content + "." + (signature[0] == 'A' ? "B" : "A") + signature.substr(1)},
      {"signature padded", good + "="},
      {"signature truncated", good.substr(0, good.size() - 2)},
      {"signed with the raw secret", sign_with(settings.session_secret, content)},
      {"signed with the invitation key", sign_with(keys::invite(settings), content)},
      {"signed with the administrator key", sign_with(keys::admin_session(settings), content)},
      {"an administrator token",
       auth::sign_admin_session("root@vornic.test", keys::admin_session(settings),
                                clock.now_seconds())},
      {"JSON that is not an object", sign_with(keys::session(settings), "%5B1%2C2%5D")},
      {"not JSON", sign_with(keys::session(settings), "hello")},
      {"an older session version", signed_cookie(stale)},
      {"impersonation without an expiry", signed_cookie(impersonation)},
      {"expired impersonation", signed_cookie(expired)},
      {"empty", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(resolve(c.cookie)) << c.what;
  EXPECT_TRUE(resolve(good));

  // Without the session key nothing is signed or read.
  Settings keyless = settings;
  keyless.session_secret.clear();
  EXPECT_EQ(auth::sign_session_cookie(keyless, content_for(acme)), "");
  http::Request r = request(good);
  http::Context context(r, db(), keyless, clock, http);
  EXPECT_FALSE(auth::resolve_session(context));
}

TEST_F(Sessions, UnsignedCookieIsRefusedEvenBesideAnAdministratorSession) {
  // Impersonation needs a cookie the service signed itself.
  std::string unsigned_content =
      uri_component_encode(dump_json(Json{{"userId", acme.user_id},
                                          {"email", acme.email},
                                          {"workspaceId", acme.workspace_id},
                                          {"orgId", acme.org_id}}));
  http::Request r = request(unsigned_content);
  r.headers.emplace_back(
      "authorization",
      "Bearer " + auth::sign_admin_session("root@vornic.test", keys::admin_session(settings),
                                           clock.now_seconds()));
  EXPECT_FALSE(resolve(r));

  auth::SessionCookie impersonation = content_for(acme);
  impersonation.impersonatedBy = "root@vornic.test";
  impersonation.expiresAt = clock.now_seconds() + auth::kImpersonationMaxAgeSeconds;
  auto session = resolve(signed_cookie(impersonation));
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->impersonated);
  clock.advance_seconds(auth::kImpersonationMaxAgeSeconds + 1);
  EXPECT_FALSE(resolve(signed_cookie(impersonation)));
}

TEST_F(Sessions, ChoosesTheRequestedMembershipElseTheFirst) {
  std::string second = add_workspace(acme, "AGENT");
  auto pointing_at = [&](const std::string& ws) {
    auth::SessionCookie c = content_for(acme);
    c.workspaceId = ws;
    return signed_cookie(c);
  };
  EXPECT_EQ(resolve(pointing_at(second))->workspaceId, second);
  EXPECT_EQ(resolve(pointing_at(second))->role, "AGENT");
  // Not a member there (another tenant's workspace): the first membership, not a refusal.
  EXPECT_EQ(resolve(pointing_at(globex.workspace_id))->workspaceId, acme.workspace_id);
  // An organization id stands for its first workspace.
  EXPECT_EQ(resolve(pointing_at(acme.org_id))->workspaceId, acme.workspace_id);
  // Without a workspace in the cookie: the header, else the query.
  http::Request r = request(pointing_at(""));
  r.headers.emplace_back("x-workspace-id", second);
  EXPECT_EQ(resolve(r)->workspaceId, second);
  r = request(pointing_at(""));
  r.query.emplace("workspaceId", second);
  EXPECT_EQ(resolve(r)->workspaceId, second);
}

TEST_F(Sessions, FrozenUsersAndLostMembershipsEndTheSession) {
  std::string second = add_workspace(acme);
  db().execute("DELETE FROM workspace_members WHERE workspace_id = ?1", acme.workspace_id);
  EXPECT_EQ(resolve(acme.cookie)->workspaceId, second);
  db().execute("DELETE FROM workspace_members WHERE user_id = ?1", acme.user_id);
  EXPECT_FALSE(resolve(acme.cookie));
  EXPECT_TRUE(resolve(globex.cookie));
  db().execute("UPDATE users SET is_frozen = 1 WHERE id = ?1", globex.user_id);
  EXPECT_FALSE(resolve(globex.cookie));
}

TEST_F(Sessions, WorkspaceAccessAndAdministratorRole) {
  std::string second = add_workspace(acme);
  auto session = resolve(acme.cookie);
  EXPECT_EQ(auth::assert_workspace_access(session, ""), acme.workspace_id);
  EXPECT_EQ(auth::assert_workspace_access(session, acme.workspace_id), acme.workspace_id);
  EXPECT_EQ(auth::assert_workspace_access(session, acme.org_id), acme.workspace_id);

  auto refusal = [&](const std::optional<auth::SessionContext>& s, const std::string& ws) {
    try {
      auth::assert_workspace_access(s, ws);
    } catch (const RLSForbiddenError& e) {
      EXPECT_EQ(e.status, 403);
      EXPECT_EQ(e.code, "RLS_VIOLATION");
      return e.sentence;
    }
    return std::string("allowed");
  };
  EXPECT_EQ(refusal(session, second), "Tenant isolation violation: requested workspace '" + second +
                                          "' does not match session workspace '" +
                                          acme.workspace_id + "'");
  EXPECT_EQ(refusal(session, globex.workspace_id).find("Tenant isolation violation"), 0u);
  EXPECT_EQ(refusal(std::nullopt, acme.workspace_id),
            "Authentication required: no active tenant session");

  TestTenant agent = add_member(db(), settings, acme, "agent@acme.test", "AGENT");
  EXPECT_NO_THROW(auth::require_workspace_admin(*session));
  try {
    auth::require_workspace_admin(*resolve(agent.cookie));
    ADD_FAILURE() << "an agent passed the administrator check";
  } catch (const RLSForbiddenError& e) {
    EXPECT_EQ(e.code, "RLS_VIOLATION");
    EXPECT_NE(e.sentence.find("OWNER or ADMIN"), std::string::npos);
  }
}

TEST_F(Sessions, TenantRoutesAreBoundToTheSessionWorkspace) {
  // What every tenant route opens with: the body's workspaceId for POST, the query's for GET.
  auto tenant = [&](const std::string& cookie, const std::string& method, const std::string& ws) {
    http::Request r = request(cookie, method);
    if (method == "GET") r.query.emplace("workspaceId", ws);
    r.body = dump_json(Json{{"workspaceId", ws}});
    http::Context context(r, db(), settings, clock, http);
    try {
      return auth::require_tenant(context).workspaceId;
    } catch (const RLSForbiddenError& e) {
      return std::string("403");
    }
  };
  for (const char* method : {"GET", "POST"}) {
    EXPECT_EQ(tenant(acme.cookie, method, acme.workspace_id), acme.workspace_id) << method;
    EXPECT_EQ(tenant(acme.cookie, method, ""), acme.workspace_id) << method;
    EXPECT_EQ(tenant(acme.cookie, method, globex.workspace_id), "403") << method;
    EXPECT_EQ(tenant(acme.cookie, method, globex.org_id), "403") << method;
    EXPECT_EQ(tenant(globex.cookie, method, acme.workspace_id), "403") << method;
    EXPECT_EQ(tenant("", method, acme.workspace_id), "403") << method;
  }
}

TEST_F(Sessions, ApiTokenIsFoundInEveryPlaceAndFallsBackToTheSession) {
  std::string token = auth::make_workspace_token(acme.workspace_id);
  EXPECT_TRUE(token.starts_with("vornic_live_"));
  EXPECT_EQ(token.size(), std::string("vornic_live_").size() + 12 + 1 + 16);
  db().execute("UPDATE workspaces SET api_key = ?2 WHERE id = ?1", acme.workspace_id,
               crypto::sha256_hex(token));
  // An older row keeps the token in clear.
  std::string legacy = auth::make_workspace_token(globex.workspace_id);
  db().execute("UPDATE workspaces SET api_key = ?2 WHERE id = ?1", globex.workspace_id, legacy);

  auto with_header = [&](const std::string& name, const std::string& value) {
    http::Request r = request("");
    r.headers.emplace_back(name, value);
    return r;
  };
  auto with_query = [&](const std::string& name, const std::string& value) {
    http::Request r = request("");
    r.query.emplace(name, value);
    return r;
  };
  struct Case {
    const char* what;
    http::Request request;
    std::string workspace;  // empty: nothing
  } cases[] = {
      {"bearer", with_header("authorization", "Bearer " + token), acme.workspace_id},
      {"bearer in lower case", with_header("authorization", "bearer  " + token + " "),
       acme.workspace_id},
      {"x-vornic-token", with_header("x-vornic-token", token), acme.workspace_id},
      {"x-api-key with blanks", with_header("x-api-key", "  " + token + "  "), acme.workspace_id},
      {"query token", with_query("token", token), acme.workspace_id},
      {"query apiKey", with_query("apiKey", token), acme.workspace_id},
      {"token kept in clear", with_header("x-api-key", legacy), globex.workspace_id},
      {"the stored hash itself", with_header("x-api-key", crypto::sha256_hex(token)), ""},
      {"unknown token", with_header("authorization", "Bearer vornic_live_nope_0123"), ""},
      {"nothing", request(""), ""},
  };
  for (const auto& c : cases) {
    auto caller = authenticate(c.request);
    if (c.workspace.empty()) {
      EXPECT_FALSE(caller) << c.what;
    } else {
      ASSERT_TRUE(caller) << c.what;
      EXPECT_EQ(caller->workspaceId, c.workspace) << c.what;
      EXPECT_EQ(caller->authType, "api_key") << c.what;
    }
  }
  // A bearer that matches nothing falls back to the session cookie.
  http::Request r = request(globex.cookie);
  r.headers.emplace_back("authorization", "Bearer vornic_live_nope_0123");
  auto caller = authenticate(r);
  ASSERT_TRUE(caller);
  EXPECT_EQ(caller->workspaceId, globex.workspace_id);
  EXPECT_EQ(caller->workspaceName, "Globex");
  EXPECT_EQ(caller->orgId, globex.org_id);
  EXPECT_EQ(caller->authType, "session");
}

TEST_F(Sessions, CanonicalWorkspaceIdAcceptsWorkspaceAndOrganizationIds) {
  db().execute(
      "INSERT INTO organizations (id, name, slug, created_at, updated_at) "
      "VALUES ('org_pair1', 'P', 'p', 1, 1)");
  db().execute(
      "INSERT INTO workspaces (id, org_id, name, created_at) VALUES ('ws_pair1', 'org_pair1', "
      "'P', 1)");
  struct Case {
    std::string given, expected;
  } cases[] = {
      {acme.workspace_id, acme.workspace_id},
      {" " + acme.org_id + " ", acme.workspace_id},
      {"ws_pair1", "ws_pair1"},
      {"org_pair1", "ws_pair1"},
      {"pair1", "ws_pair1"},
      {"ws_nothing", "ws_nothing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auth::resolve_canonical_workspace_id(db(), c.given), c.expected) << c.given;
  }
}

TEST_F(Sessions, CookieAttributes) {
  http::Response response;
  auth::issue_session_cookie(response, settings, content_for(acme));
  std::string set = response.header_value("set-cookie");
  EXPECT_TRUE(set.starts_with("vornic_session=" + uri_component_encode(acme.cookie) + ";")) << set;
  for (const char* part : {"Path=/", "Max-Age=2592000", "HttpOnly", "SameSite=Lax"}) {
    EXPECT_NE(set.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(set.find("Secure"), std::string::npos);  // http public origin

  settings.public_app_url = "https://app.vornic.test";
  http::Response secure;
  auth::issue_session_cookie(secure, settings, content_for(acme));
  EXPECT_NE(secure.header_value("set-cookie").find("; Secure"), std::string::npos);
  http::Response cleared;
  auth::clear_session_cookie(cleared, settings);
  EXPECT_TRUE(cleared.header_value("set-cookie")
                  .starts_with("vornic_session=; Path=/; Max-Age=0; Expires=Thu, 01 Jan 1970"));

  settings.session_secret.clear();
  http::Response none;
  EXPECT_THROW(auth::issue_session_cookie(none, settings, content_for(acme)), ServerError);
}

}  // namespace
}  // namespace vornic::testing
