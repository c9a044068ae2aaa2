// Workspaces of a user: list, create, switch; and the workspace API token (issue, read, rotate).
#include <gtest/gtest.h>

#include "auth/session.h"
#include "core/crypto.h"
#include "core/http_client.h"
#include "http/context.h"
#include "support/service_fixture.h"
#include "support/tenant_factory.h"

namespace vornic::testing {
namespace {

// Exercises a user's workspaces and the workspace API token, starting from an owner signed in on
// `api`. Creating and switching go through HTTP, where the session cookie kept by the client
// carries the active workspace from one call to the next. Tokens are issued and rotated through
// HTTP too, and are then tried with `api_caller`, which asks the public API's own check whom it
// recognises. Stored rows are read directly where the answer cannot show how a token is kept.
class WorkspaceRoutes : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    owner = make_tenant(db(), settings, "owner@acme.test", "Acme Store");
    sign_in(api, owner);
  }

  // The public API's caller check for a request carrying `header: value`.
  std::optional<auth::ApiCaller> api_caller(const std::string& header, const std::string& value) {
    // Builds the request in memory and calls the check directly, so the result depends on the
    // header alone and not on any API route. An empty optional means that the caller was not
    // recognised.
    http::Request request;
    request.method = "GET";
    request.path = "/api/v1/customers";
    request.headers = {{header, value}};
    HttpClient http(true);
    http::Context context(request, db(), settings, clock, http);
    return auth::authenticate_api_request(context);
  }

  TestTenant owner;
};

TEST_F(WorkspaceRoutes, CreateListAndSwitchReissueTheSessionCookie) {
  // The business name differs from the workspace name and the display name is blank, so the list
  // below shows which column each field comes from and what a blank one falls back to.
  db().execute(
      "INSERT INTO brand_profiles (id, workspace_id, business_name, arattai_display_name, "
      "logo_url, updated_at) VALUES ('brand_1', ?1, 'Acme Retail', '', 'https://cdn.test/l.png', "
      "1)",
      owner.workspace_id);
  db().execute(
      "INSERT INTO arattai_credentials (id, workspace_id, company_id, access_token_encrypted, "
      "primary_shared_secret, phone_number, webhook_verified, updated_at) "
      "VALUES ('cred_1', ?1, 'c1', 'x', 's', '+919800000000', 1, 1)",
      owner.workspace_id);
  // Kept for comparison: creating a workspace makes it the active one, which requires a new
  // cookie.
  std::string first_cookie = api.cookie("vornic_session");

  // The name is trimmed before it is checked, so three spaces count as no name.
  EXPECT_EQ(api.post("/api/workspaces", {{"name", "   "}}).json()["error"],
            "Workspace or business name is required.");
  auto created = api.post("/api/workspaces", {{"name", "  Acme Wholesale "}});
  ASSERT_EQ(created.status, 200) << created.body;
  Json ws = created.json()["workspace"];
  std::string new_id = ws["id"];
  EXPECT_TRUE(new_id.starts_with("ws_"));
  // The prefix "ws_" takes 3 characters and the identifier after it 16.
  EXPECT_EQ(new_id.size(), 19u);
  EXPECT_EQ(ws["name"], "Acme Wholesale");
  EXPECT_EQ(ws["orgId"], owner.org_id);
  EXPECT_EQ(ws["role"], "OWNER");
  EXPECT_EQ(created.json()["message"], "New business workspace provisioned successfully.");
  EXPECT_NE(api.cookie("vornic_session"), first_cookie);
  // Joining with `||` gives NULL if one part is NULL, so this single comparison also proves that
  // the four columns were filled. The display name repeats the new name, while the legal name and
  // support address come from what the owner already had.
  auto brand = db().scalar_text(
      "SELECT business_name || '|' || arattai_display_name || '|' || legal_entity_name || '|' || "
      "support_email FROM brand_profiles WHERE workspace_id = ?1",
      new_id);
  EXPECT_EQ(brand, "Acme Wholesale|Acme Wholesale|Acme Store|owner@acme.test");

  auto listed = api.get("/api/workspaces");
  ASSERT_EQ(listed.status, 200);
  Json all = listed.json()["workspaces"];
  EXPECT_EQ(listed.json()["currentWorkspaceId"], new_id);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["id"], owner.workspace_id);
  EXPECT_EQ(all[0]["isCurrent"], false);
  EXPECT_EQ(all[0]["isArattaiConnected"], true);
  EXPECT_EQ(all[0]["phoneNumber"], "+919800000000");
  EXPECT_EQ(all[0]["businessName"], "Acme Retail");
  // The stored display name is blank, so the business name stands in for it.
  EXPECT_EQ(all[0]["displayName"], "Acme Retail");
  EXPECT_EQ(all[0]["logoUrl"], "https://cdn.test/l.png");
  EXPECT_EQ(all[0]["orgName"], "Acme Store");
  EXPECT_EQ(all[1]["id"], new_id);
  EXPECT_EQ(all[1]["isCurrent"], true);
  EXPECT_EQ(all[1]["isArattaiConnected"], false);

  // Switching back: by workspace id, or by the organization id the registration answer gives.
  auto back = api.put("/api/workspaces", {{"workspaceId", owner.workspace_id}});
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.json()["message"], "Active workspace switched to 'Acme Store'.");
  EXPECT_EQ(api.get("/api/workspaces").json()["currentWorkspaceId"], owner.workspace_id);
  // Goes to the new workspace again so that the next switch has something to change. Both
  // workspaces belong to the same organization, and its id leads to the original one.
  EXPECT_EQ(api.put("/api/workspaces", {{"workspaceId", new_id}}).status, 200);
  EXPECT_EQ(api.put("/api/workspaces", {{"workspaceId", owner.org_id}}).json()["workspace"]["id"],
            owner.workspace_id);
}

TEST_F(WorkspaceRoutes, SwitchOutsideTheUsersMembershipsIsRefused) {
  TestTenant stranger = make_tenant(db(), settings, "stranger@other.test", "Other Co");
  std::string cookie = api.cookie("vornic_session");
  // An organization id is accepted as a target too, so it must be held to the same membership
  // check as a workspace id.
  for (const std::string& target : {stranger.workspace_id, stranger.org_id}) {
    auto r = api.put("/api/workspaces", {{"workspaceId", target}});
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.json()["error"],
              "Forbidden: You do not have membership in the requested workspace.");
    EXPECT_TRUE(r.header("set-cookie").empty());
  }
  // A refused switch must leave the session as it was, still on the owner's workspace.
  EXPECT_EQ(api.cookie("vornic_session"), cookie);
  EXPECT_EQ(api.put("/api/workspaces", {{"workspaceId", " "}}).json()["error"],
            "Target workspaceId is required.");

  TestClient anonymous = client();
  for (const auto& r :
       {anonymous.get("/api/workspaces"), anonymous.post("/api/workspaces", {{"name", "X"}}),
        anonymous.put("/api/workspaces", {{"workspaceId", owner.workspace_id}})}) {
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.json()["error"], "Unauthorized: Active session required.");
  }
}

// An administrator may create a workspace and becomes OWNER of it, whatever their role in the
// first one. Index 1 is the new workspace, listed after the one they were added to.
TEST_F(WorkspaceRoutes, AdministratorsMayCreateWorkspaces) {
  TestTenant admin = add_member(db(), settings, owner, "admin@acme.test", "ADMIN");
  TestClient as_admin = client();
  sign_in(as_admin, admin);
  auto r = as_admin.post("/api/workspaces", {{"name", "Admin's Branch"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(as_admin.get("/api/workspaces").json()["workspaces"][1]["role"], "OWNER");
}

TEST_F(WorkspaceRoutes, TokenIsIssuedOnceReadAgainAndRotated) {
  const std::string path = "/api/workspaces/token?workspaceId=" + owner.workspace_id;
  auto first = api.get(path);
  ASSERT_EQ(first.status, 200) << first.body;
  std::string token = first.json()["apiKey"];
  EXPECT_EQ(first.json()["workspaceName"], "Acme Store");
  EXPECT_EQ(first.header("cache-control"), "no-store");
  // The token carries up to 12 letters and digits of the workspace id. An id of
  // "ws_0123456789abcdef" would give "ws0123456789".
  std::string cleaned;
  for (char c : owner.workspace_id) {
    if (std::isalnum(static_cast<unsigned char>(c))) cleaned.push_back(c);
  }
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(token.rfind("vornic_live_" + cleaned.substr(0, 12) + "_", 0), 0u) << token;
  // Prefix 12, id part up to 12, underscore 1, random part 16: 41 characters for an id with at
  // least 12 letters and digits.
  EXPECT_EQ(token.size(), 12 + std::min<size_t>(cleaned.size(), 12) + 1 + 16);
  EXPECT_EQ(api.get(path).json()["apiKey"], token);

  // Stored as a hash for look-up and a sealed copy; never in clear.
  auto stored = db().first(
      "SELECT api_key, api_key_encrypted FROM workspaces WHERE id = ?1",
      [](const store::Row& r) { return std::make_pair(r.text(0), r.text(1)); }, owner.workspace_id);
  ASSERT_TRUE(stored);
  // The hash finds the workspace for a presented token but cannot be turned back, so the sealed
  // copy is what lets a later read show the same token again.
  EXPECT_EQ(stored->first, crypto::sha256_hex(token));
  EXPECT_TRUE(crypto::is_sealed(stored->second));
  EXPECT_EQ(stored->second.find(token), std::string::npos);

  // Blanks around the header value are ignored.
  auto caller = api_caller("x-api-key", "  " + token + " ");
  ASSERT_TRUE(caller);
  EXPECT_EQ(caller->workspaceId, owner.workspace_id);
  EXPECT_EQ(caller->authType, "api_key");

  auto rotated = api.post("/api/workspaces/token", {{"workspaceId", owner.workspace_id}});
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  std::string fresh = rotated.json()["apiKey"];
  EXPECT_NE(fresh, token);
  EXPECT_EQ(rotated.json()["message"], "API token regenerated successfully");
  // Rotation takes effect at once: the old token stops working with no period in which both are
  // accepted.
  EXPECT_FALSE(api_caller("authorization", "Bearer " + token));
  auto now = api_caller("authorization", "Bearer " + fresh);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->workspaceId, owner.workspace_id);
  EXPECT_EQ(api.get(path).json()["apiKey"], fresh);

  // Another workspace's id is an isolation failure.
  TestTenant stranger = make_tenant(db(), settings, "stranger@other.test", "Other Co");
  auto foreign = api.get("/api/workspaces/token?workspaceId=" + stranger.workspace_id);
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.json()["code"], "RLS_VIOLATION");
}

// A token stored in clear must keep working for clients that already hold it. Reading it returns
// the same text and replaces the column with its hash, and the last check shows that the look-up
// still finds it afterwards.
TEST_F(WorkspaceRoutes, ClearTokensFromOlderStoresAreKeptAndStoredHashed) {
  std::string legacy = "vornic_live_legacy123456_0123456789abcdef";
  db().execute("UPDATE workspaces SET api_key = ?2 WHERE id = ?1", owner.workspace_id, legacy);
  auto r = api.get("/api/workspaces/token?workspaceId=" + owner.workspace_id);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["apiKey"], legacy);
  EXPECT_EQ(db().scalar_text("SELECT api_key FROM workspaces WHERE id = ?1", owner.workspace_id),
            crypto::sha256_hex(legacy));
  EXPECT_TRUE(api_caller("x-vornic-token", legacy));
}

// The same owner and sign-in as above, but with the key for sealing credentials left empty.
class WorkspaceTokenWithoutKey : public WorkspaceRoutes {
 protected:
  void configure(Settings& s) override { s.arattai_credentials_key.clear(); }
};

TEST_F(WorkspaceTokenWithoutKey, IssuingIsRefusedWithASentence) {
  // Reading for the first time and rotating both have to seal a new token, so both are refused,
  // with a message that names the setting to fill in.
  for (const auto& r : {api.get("/api/workspaces/token?workspaceId=" + owner.workspace_id),
                        api.post("/api/workspaces/token", {{"workspaceId", owner.workspace_id}})}) {
    EXPECT_EQ(r.status, 503);
    EXPECT_NE(r.json()["error"].get<std::string>().find("ARATTAI_CREDENTIALS_KEY"),
              std::string::npos);
  }
  // Nothing may be half done: a hash stored without its sealed copy would be a token that nobody
  // could read again.
  EXPECT_FALSE(
      db().scalar_text("SELECT api_key FROM workspaces WHERE id = ?1", owner.workspace_id));
}

}  // namespace
}  // namespace vornic::testing
