// The live connection: the token refreshed on use (and only when due), refresh failures keeping
// the stored token, and the loader's look-ups with their scope refusal.
#include <gtest/gtest.h>

#include "arattai/client.h"
#include "arattai/credentials.h"
#include "core/crypto.h"
#include "http/context.h"
#include "support/fake_peer.h"
#include "support/service_fixture.h"
#include "support/tenant_factory.h"

namespace vornic::testing {
namespace {

// Calls the token and loader functions directly, without the service's routes. Each test scripts
// answers on two fake peers, `accounts` for the token endpoint and `arattai` for the look-ups,
// writes a credentials row, runs the call with a Context and compares the result, the row and the
// recorded requests. The Context shares the fixture's clock, so a row's distance from expiry is
// exact. A test that stores several rows empties the table before each.
class ArattaiConnectionTest : public ServiceFixture {
 protected:
  FakePeer arattai;
  FakePeer accounts;
  HttpClient http{true};
  http::Request request;
  TestTenant tenant;

  void configure(Settings& s) override {
    s.arattai_api_url = arattai.origin();
    s.arattai_accounts_url = accounts.origin();
  }
  void SetUp() override {
    ServiceFixture::SetUp();
    tenant = make_tenant(db(), settings, "owner@acme.test");
  }

  http::Context context() { return http::Context(request, db(), settings, clock, http); }

  // A credentials row; `expires_in` seconds from now when given.
  void store_row(std::optional<int64_t> expires_in, const std::string& refresh = "rt-old",
                 const std::string& client_id = "ArattaiBusiness.c1",
                 const std::string& company = "cmp_1") {
    // Without `expires_in` the column stays NULL, as for typed keys, and the token never falls
    // due. With 240 it holds now + 240.
    std::optional<int64_t> expires;
    if (expires_in) expires = clock.now_seconds() + *expires_in;
    // Secrets go in sealed because the code under test unseals them on reading. An empty `refresh`
    // or `client_id` becomes NULL, not an empty string. The id is fixed, so this is meant to be
    // the table's only row.
    db().execute(
        "INSERT INTO arattai_credentials (id, workspace_id, company_id, access_token_encrypted, "
        "refresh_token_encrypted, token_expires_at, primary_shared_secret, phone_number, "
        "webhook_verified, oauth_client_id, oauth_client_secret, updated_at) VALUES ('cred_1', "
        "?1, ?2, ?3, ?4, ?5, '', '+919876543210', 1, ?6, ?7, 1)",
        tenant.workspace_id, company, arattai::seal_secret(settings, "at-old"),
        refresh.empty() ? std::optional<std::string>() : arattai::seal_secret(settings, refresh),
        expires, client_id.empty() ? std::optional<std::string>() : client_id,
        arattai::seal_secret(settings, "client-secret"));
  }
  // Reads the table afresh on each call and returns the secrets unsealed. A row must exist, since
  // the optional is dereferenced unchecked.
  arattai::StoredCredentials row() {
    return *arattai::read_credentials(db(), settings, tenant.workspace_id);
  }
};

// The cases lie on both sides of 300 seconds: 240 left refreshes, 360 does not. An expired token
// (-30) is due as well, while a row without an expiry or a refresh token returns the token it has.
TEST_F(ArattaiConnectionTest, RefreshesOnlyWhenDueWithinFiveMinutes) {
  struct Case {
    const char* name;
    std::optional<int64_t> expires_in;
    std::string refresh_token;
    bool refreshed;
  } cases[] = {
      {"four minutes away", 240, "rt-old", true},
      {"already expired", -30, "rt-old", true},
      {"six minutes away", 360, "rt-old", false},
      {"no expiry (typed keys)", std::nullopt, "rt-old", false},
      {"no refresh token", 240, "", false},
  };
  accounts.on("POST", "/oauth/v2/token", 200, {{"access_token", "at-new"}, {"expires_in", 1800}});
  for (const auto& c : cases) {
    db().execute("DELETE FROM arattai_credentials");
    // Empties the request log so that the count below belongs to this case; the answer scripted
    // before the loop has to stay in force.
    accounts.clear();
    store_row(c.expires_in, c.refresh_token);
    auto ctx = context();
    auto token = arattai::get_valid_access_token(ctx, tenant.workspace_id);
    EXPECT_EQ(token, c.refreshed ? "at-new" : "at-old") << c.name;
    EXPECT_EQ(accounts.requests().size(), c.refreshed ? 1u : 0u) << c.name;
    if (c.refreshed) {
      EXPECT_EQ(row().accessToken, "at-new") << c.name;
      EXPECT_EQ(row().tokenExpiresAt, clock.now_seconds() + 1800) << c.name;
      EXPECT_EQ(row().refreshToken, "rt-old") << c.name;  // none returned: kept
      EXPECT_NE(accounts.requests()[0].body.find("client_secret=client-secret"), std::string::npos);
    }
  }
}

TEST_F(ArattaiConnectionTest, StoresARotatedRefreshTokenSealed) {
  accounts.on("POST", "/oauth/v2/token", 200,
              {{"access_token", "at-new"}, {"refresh_token", "rt-new"}});
  store_row(60);
  auto ctx = context();
  EXPECT_EQ(arattai::get_valid_access_token(ctx, tenant.workspace_id), "at-new");
  EXPECT_EQ(row().refreshToken, "rt-new");
  // The answer has no `expires_in`, so the lifetime falls back to an hour: now + 3600.
  EXPECT_EQ(row().tokenExpiresAt, clock.now_seconds() + 3600);
  // Read straight from the column, because row() returns the unsealed value and cannot show how it
  // was stored.
  auto raw = db().scalar_text("SELECT refresh_token_encrypted FROM arattai_credentials");
  EXPECT_TRUE(crypto::is_sealed(*raw));
}

TEST_F(ArattaiConnectionTest, FailedRefreshKeepsTheStoredToken) {
  // A refusal, and a 200 without an access token: both count as a failed refresh.
  for (auto answer : {ScriptedAnswer{400, R"({"error":"invalid_grant"})"},
                      ScriptedAnswer{200, R"({"token_type":"Bearer"})"}}) {
    db().execute("DELETE FROM arattai_credentials");
    accounts.on("POST", "/oauth/v2/token", answer);
    store_row(60);
    auto before = row();
    auto ctx = context();
    EXPECT_EQ(arattai::get_valid_access_token(ctx, tenant.workspace_id), "at-old");
    EXPECT_EQ(row().accessToken, "at-old");
    // Token and expiry must stay a pair; a later expiry would make the old token look fresh and
    // put off the next attempt.
    EXPECT_EQ(row().tokenExpiresAt, before.tokenExpiresAt);
  }
  // Without an OAuth client anywhere the refresh is not even tried.
  db().execute("DELETE FROM arattai_credentials");
  accounts.clear();
  store_row(60, "rt-old", "");
  // store_row() always writes a client secret, so it is removed here to leave the row with neither
  // half of the client.
  db().execute("UPDATE arattai_credentials SET oauth_client_secret = NULL");
  auto ctx = context();
  EXPECT_EQ(arattai::get_valid_access_token(ctx, tenant.workspace_id), "at-old");
  EXPECT_TRUE(accounts.requests().empty());
  // No row: nothing.
  EXPECT_FALSE(arattai::get_valid_access_token(ctx, "ws_other"));
}

TEST_F(ArattaiConnectionTest, LoaderFindsBusinessAndNumberIds) {
  // The two answers wrap their lists under different keys, and the numeric id 4411 is expected
  // back as text. The business id nested in the number loses to the one from /businesses.
  arattai.on("GET", "/api/v1/businesses", 200, {{"businesses", {{{"id", 4411}}}}});
  arattai.on("GET", "/api/v1/businessnumbers", 200,
             {{"data", {{{"id", "bn_9"}, {"business", {{"id", "ignored"}}}}}}});
  store_row(std::nullopt);
  auto ctx = context();
  auto connection = arattai::load_arattai_connection(ctx, tenant.workspace_id);
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->companyId, "cmp_1");
  EXPECT_EQ(connection->accessToken, "at-old");
  EXPECT_EQ(connection->businessId, "4411");
  EXPECT_EQ(connection->businessNumberId, "bn_9");
  EXPECT_EQ(connection->phoneNumber, "+919876543210");
  auto get = arattai.requests("GET", "/api/v1/businesses").at(0);
  EXPECT_EQ(get.header("authorization"), "Bearer at-old");
  EXPECT_EQ(get.header("arattai-companyid"), "cmp_1");
  EXPECT_EQ(get.header("user-agent"), "Vornic-Arattai-Gateway/1.0");

  // Failed look-ups leave the ids empty; the business id can come from the number.
  arattai.on("GET", "/api/v1/businesses", 500, {{"message", "down"}});
  arattai.on("GET", "/api/v1/businessnumbers", 200,
             Json::array({{{"id", "bn_2"}, {"business", {{"id", "b_7"}}}}}));
  connection = arattai::load_arattai_connection(ctx, tenant.workspace_id);
  // The numbers came as a bare array this time, not under `data`, and are read all the same.
  EXPECT_EQ(connection->businessId, "b_7");
  EXPECT_EQ(connection->businessNumberId, "bn_2");

  // No company id: no connection.
  db().execute("UPDATE arattai_credentials SET company_id = ''");
  EXPECT_FALSE(arattai::load_arattai_connection(ctx, tenant.workspace_id));
}

TEST_F(ArattaiConnectionTest, RefusedTokenRaisesTheScopeError) {
  store_row(std::nullopt);
  auto ctx = context();
  // Either refusal reaches the console as 401, while `arattai_status` keeps the peer's own code: a
  // 403 gives status 401 and arattai_status 403.
  for (int status : {401, 403}) {
    arattai.on("GET", "/api/v1/businesses", status, {{"message", "no scope"}});
    try {
      arattai::load_arattai_connection(ctx, tenant.workspace_id);
      ADD_FAILURE() << status;
    } catch (const arattai::ArattaiScopeError& e) {
      EXPECT_EQ(e.status, 401);  // what the console gets
      EXPECT_EQ(e.arattai_status, status);
      EXPECT_EQ(e.extra["requiresScopeReconnect"], true);
      EXPECT_EQ(e.sentence,
                "Arattai OAuth token lacks required permissions. Please re-authorize Arattai in "
                "Settings.");
    }
  }
  // /businesses succeeds with an empty list, so the error can only come from the second look-up. A
  // refusal is raised, unlike the 500 in the loader test, which just left an id empty.
  arattai.on("GET", "/api/v1/businesses", 200, Json::array());
  arattai.on("GET", "/api/v1/businessnumbers", 403, Json::object());
  EXPECT_THROW(arattai::load_arattai_connection(ctx, tenant.workspace_id),
               arattai::ArattaiScopeError);
}

}  // namespace
}  // namespace vornic::testing
