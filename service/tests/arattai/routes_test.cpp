// The channel connection routes through the real service: the credential vault with masking,
// the OAuth round trip with its signed state, the onboarding probe and the business numbers.
#include <gtest/gtest.h>

#include "arattai/credentials.h"
#include "core/crypto.h"
#include "core/text.h"
#include "core/time.h"
#include "http/request.h"
#include "support/fake_peer.h"
#include "support/service_fixture.h"
#include "support/tenant_factory.h"

namespace vornic::testing {
namespace {

// Drives the connection routes over HTTP as a signed-in owner, with fake peers in place of the
// Arattai API and the accounts server. A typical test posts to a route, checks the status and
// JSON, then reads the row back through stored() to see what was really kept, and looks at the
// peers' request logs to see what was sent out. Settings changed in the middle of a test take
// effect through restart(), after which the client signs in again. OAuth tests first fetch a
// signed state from the authorize route and hand it to the token route, so the order of those
// calls matters.
class ChannelRoutes : public ServiceFixture {
 protected:
  FakePeer arattai;
  FakePeer accounts;
  TestTenant owner;

  // The host of the portal address is what the probe's error texts quote, as in "at
  // business.arattai.test", so changing it here breaks the expected messages below.
  void configure(Settings& s) override {
    s.arattai_api_url = arattai.origin();
    s.arattai_accounts_url = accounts.origin();
    s.arattai_portal_url = "https://business.arattai.test/portal";
  }
  void SetUp() override {
    ServiceFixture::SetUp();
    owner = make_tenant(db(), settings, "owner@acme.test");
    sign_in(api, owner);
  }
  // Empty when the workspace has no row, which is how the tests prove that a refused call saved
  // nothing. Secrets come back unsealed, unlike in the route's masked answer.
  std::optional<arattai::StoredCredentials> stored(const TestTenant& t) {
    return arattai::read_credentials(db(), settings, t.workspace_id);
  }
  // A client of its own for each identity, so the owner's session in `api` stays untouched when a
  // test acts as somebody else.
  TestClient signed_in(const TestTenant& t) {
    TestClient c = client();
    sign_in(c, t);
    return c;
  }
  // The `state` the authorize route puts on the accounts address.
  std::string authorize_state(TestClient& c,
                              const std::string& query = "clientId=ArattaiBusiness.c1") {
    // The route answers with a redirect instead of JSON, so the state has to be cut out of the
    // query in the Location header. It is bound to the workspace `c` is signed in to and to the
    // clock at this moment.
    auto r = c.get("/api/arattai/oauth/authorize?" + query);
    EXPECT_EQ(r.status, 307) << r.body;
    std::string location = r.header("location");
    return http::parse_query(location.substr(location.find('?') + 1)).find("state")->second;
  }
};

TEST_F(ChannelRoutes, CredentialsAreSealedMaskedAndKeptWhenEchoed) {
  // The spaces around the company id and the empty secondary secret are deliberate: the first must
  // be trimmed to "cmp_42", the second must end up as null.
  Json form = {{"workspaceId", owner.workspace_id},
               {"companyId", " cmp_42 "},
               {"accessToken", "live-token-0123456789"},
               {"primarySecret", "primary-secret-abcd"},
               {"secondarySecret", ""},
               {"phoneNumber", "+919876543210"},
               {"businessName", "Acme"},
               {"oauthClientId", "ArattaiBusiness.c1"},
               {"oauthClientSecret", "client-secret-wxyz"}};
  auto saved = api.post("/api/arattai/credentials", form);
  ASSERT_EQ(saved.status, 200) << saved.body;
  Json record = saved.json()["credentials"];
  EXPECT_EQ(record["companyId"], "cmp_42");
  // A mask is a run of bullets and the last four characters, so "live-token-0123456789" shows as
  // 6789. The tail lets a user recognise a key without revealing it.
  EXPECT_EQ(record["accessTokenEncrypted"], "••••••••6789");
  EXPECT_EQ(record["primarySharedSecret"], "••••••••abcd");
  EXPECT_EQ(record["oauthClientSecret"], "••••••••wxyz");
  EXPECT_TRUE(record["secondarySharedSecret"].is_null());
  EXPECT_TRUE(record["refreshTokenEncrypted"].is_null());
  EXPECT_EQ(record["webhookVerified"], true);
  // The columns are read raw, since both the route and stored() transform the values and neither
  // shows whether they were sealed at rest.
  for (const char* column :
       {"access_token_encrypted", "primary_shared_secret", "oauth_client_secret"}) {
    auto raw = db().scalar_text(std::string("SELECT ") + column + " FROM arattai_credentials");
    EXPECT_TRUE(crypto::is_sealed(*raw)) << column;
  }
  // An empty secret is stored as NULL and not as a sealed empty string, so "not set" stays
  // distinguishable from a value.
  EXPECT_EQ(db().scalar_int(
                "SELECT count(*) FROM arattai_credentials WHERE secondary_shared_secret IS NULL"),
            1);

  // The console sends back what it read: masked secrets keep the stored ones, omitted fields
  // keep theirs, an empty OAuth client id keeps the stored one, a new token replaces the old.
  Json read = api.get("/api/arattai/credentials?workspaceId=" + owner.workspace_id).json();
  // Saving and reading must return the same masked record, because the console posts back
  // whichever of the two it last received.
  EXPECT_EQ(read["credentials"], record);
  // The token field now holds the bullets and 6789, not the token. Were the mask taken as a new
  // value, it would overwrite the live token with text that cannot authenticate. Only the phone
  // number is really changed; company id and business name are left out.
  Json echo = {{"workspaceId", owner.workspace_id},
               {"accessToken", read["credentials"]["accessTokenEncrypted"]},
               {"primarySecret", read["credentials"]["primarySharedSecret"]},
               {"oauthClientId", ""},
               {"oauthClientSecret", read["credentials"]["oauthClientSecret"]},
               {"phoneNumber", "+918888888888"}};
  ASSERT_EQ(api.post("/api/arattai/credentials", echo).status, 200);
  auto row = *stored(owner);
  EXPECT_EQ(row.accessToken, "live-token-0123456789");
  EXPECT_EQ(row.primarySharedSecret, "primary-secret-abcd");
  EXPECT_EQ(row.oauthClientSecret, "client-secret-wxyz");
  EXPECT_EQ(row.oauthClientId, "ArattaiBusiness.c1");
  EXPECT_EQ(row.companyId, "cmp_42");
  EXPECT_EQ(row.businessName, "Acme");
  EXPECT_EQ(row.phoneNumber, "+918888888888");

  ASSERT_EQ(api.post("/api/arattai/credentials",
                     {{"workspaceId", owner.workspace_id}, {"accessToken", "rotated-token-99"}})
                .status,
            200);
  // A value that is not a mask does replace the stored token, so keeping echoed secrets does not
  // block rotation.
  EXPECT_EQ(stored(owner)->accessToken, "rotated-token-99");
}

TEST_F(ChannelRoutes, AgentsReadButCannotChangeAndWorkspacesStayApart) {
  // The agent belongs to the owner's workspace and the other tenant to a separate one, so the test
  // covers both refusals: too low a role, and the wrong workspace.
  auto agent = add_member(db(), settings, owner, "agent@acme.test", "AGENT");
  auto other = make_tenant(db(), settings, "owner@globex.test", "Globex");
  ASSERT_EQ(api.post("/api/arattai/credentials", {{"workspaceId", owner.workspace_id},
                                                  {"companyId", "cmp_acme"},
                                                  {"accessToken", "acme-token-123456"}})
                .status,
            200);

  // No workspaceId is given, so the route falls back to the caller's own workspace. Reading is
  // open to the agent.
  auto as_agent = signed_in(agent);
  EXPECT_EQ(as_agent.get("/api/arattai/credentials").json()["credentials"]["companyId"],
            "cmp_acme");
  // The bodies are filled in enough for each route, so that the 403 comes from the role and not
  // from a missing field.
  struct Call {
    const char* path;
    Json body;
  } changes[] = {
      {"/api/arattai/credentials", {{"companyId", "x"}}},
      {"/api/arattai/verify", {{"skipVerification", true}}},
      {"/api/arattai/numbers", {{"phoneNumber", "+919876543210"}}},
      {"/api/arattai/oauth/token", {{"code", "c"}, {"clientId", "i"}, {"clientSecret", "s"}}}};
  for (const auto& c : changes) {
    auto r = as_agent.post(c.path, c.body);
    EXPECT_EQ(r.status, 403) << c.path;
    EXPECT_EQ(r.json()["code"], "RLS_VIOLATION") << c.path;
  }
  // The first refused call carried companyId "x"; the old value shows that the refusal came before
  // any write.
  EXPECT_EQ(stored(owner)->companyId, "cmp_acme");

  auto as_other = signed_in(other);
  auto foreign = as_other.get("/api/arattai/credentials?workspaceId=" + owner.workspace_id);
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.json()["code"], "RLS_VIOLATION");
  // The refusal must not leak the other workspace's data in its text either.
  EXPECT_EQ(foreign.body.find("cmp_acme"), std::string::npos);
  EXPECT_TRUE(as_other.get("/api/arattai/credentials").json()["credentials"].is_null());
  auto post_foreign = as_other.post("/api/arattai/credentials",
                                    {{"workspaceId", owner.workspace_id}, {"companyId", "stolen"}});
  EXPECT_EQ(post_foreign.status, 403);
  EXPECT_EQ(stored(owner)->companyId, "cmp_acme");
  // The foreign save must not land in the caller's own workspace instead, so that one has to stay
  // without a row.
  EXPECT_FALSE(stored(other));
}

TEST_F(ChannelRoutes, SavesAreRefusedWithoutTheCredentialsKey) {
  // The setting is cleared before restart() so that the service comes up without a key to seal
  // with.
  settings.arattai_credentials_key.clear();
  restart();
  sign_in(api, owner);
  // Without the key a secret could not be sealed, so the save fails with 503 and names the missing
  // setting instead of storing plain text.
  auto r = api.post("/api/arattai/credentials", {{"companyId", "c"}, {"accessToken", "t"}});
  EXPECT_EQ(r.status, 503);
  EXPECT_NE(r.json()["error"].get<std::string>().find("ARATTAI_CREDENTIALS_KEY"),
            std::string::npos);
  // `saveWithoutProbe` leaves the gateway out of it, so this 503 comes from the save step just as
  // above.
  auto v = api.post("/api/arattai/verify", {{"phoneNumber", "+919876543210"},
                                            {"appId", "a"},
                                            {"appSecret", "s"},
                                            {"saveWithoutProbe", true}});
  EXPECT_EQ(v.status, 503);
  EXPECT_FALSE(stored(owner));
}

TEST_F(ChannelRoutes, OAuthRoundTripUsesTheStoredSecretAndASignedState) {
  // The secret is saved to the service first; the browser never carries it.
  ASSERT_EQ(api.post("/api/arattai/credentials", {{"oauthClientId", "ArattaiBusiness.c1"},
                                                  {"oauthClientSecret", "stored-client-secret"},
                                                  {"primarySecret", "hook-secret-1"}})
                .status,
            200);
  // The state asks for "onboarding" behind a workspace prefix, and the redirect address points
  // elsewhere. The location must carry a state starting "onboarding." and the app's own settings
  // address, so the caller's redirectUri has no effect.
  auto start = api.get("/api/arattai/oauth/authorize?clientId=ArattaiBusiness.c1&state=" +
                       owner.workspace_id + ":onboarding&redirectUri=https://evil.test/x");
  ASSERT_EQ(start.status, 307);
  std::string location = start.header("location");
  EXPECT_TRUE(location.starts_with(
      accounts.origin() + "/oauth/v2/auth?response_type=code&client_id=ArattaiBusiness.c1&scope="));
  EXPECT_NE(location.find(
                "&redirect_uri=" + uri_component_encode("http://app.vornic.test/settings/arattai") +
                "&access_type=offline&tenant=arattaibusiness&state=onboarding."),
            std::string::npos);
  // A second start through the helper gives the state used for the exchange; the first was only
  // needed for its full address.
  std::string state = authorize_state(api, "clientId=ArattaiBusiness.c1&state=onboarding");

  accounts.on(
      "POST", "/oauth/v2/token", 200,
      {{"access_token", "oauth-access"}, {"refresh_token", "oauth-refresh"}, {"expires_in", 7200}});
  // No client id or secret is sent, so both have to come from the row saved at the start.
  auto r = api.post("/api/arattai/oauth/token",
                    {{"code", "code-1"}, {"state", state}, {"workspaceId", owner.workspace_id}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["status"], "connected");
  EXPECT_EQ(r.json()["expiresAt"], iso_from_seconds(clock.now_seconds() + 7200));
  auto form = accounts.requests("POST", "/oauth/v2/token").at(0).body;
  // The body is compared whole, so order and encoding count too. The redirect_uri has to equal the
  // one in the authorize address, because OAuth servers refuse a code presented with a different
  // one.
  EXPECT_EQ(form,
            "grant_type=authorization_code&code=code-1&client_id=ArattaiBusiness.c1"
            "&client_secret=stored-client-secret&redirect_uri=" +
                uri_component_encode("http://app.vornic.test/settings/arattai"));
  auto row = *stored(owner);
  EXPECT_EQ(row.companyId, "ArattaiBusiness.c1");  // no company id yet: the client id
  EXPECT_EQ(row.accessToken, "oauth-access");
  EXPECT_EQ(row.refreshToken, "oauth-refresh");
  EXPECT_EQ(row.tokenExpiresAt, clock.now_seconds() + 7200);
  // The exchange writes its tokens into the existing row and must leave the shared secret alone;
  // otherwise connecting would cut off webhooks signed with it.
  EXPECT_EQ(row.primarySharedSecret, "hook-secret-1");
}

TEST_F(ChannelRoutes, OAuthTokenRefusals) {
  auto other = make_tenant(db(), settings, "owner@globex.test", "Globex");
  auto as_other = signed_in(other);
  // A genuine state, but issued to another workspace: the signature holds and only the binding to
  // the workspace is wrong.
  std::string foreign_state = authorize_state(as_other);
  std::string state = authorize_state(api);
  std::string tampered = state;
  // An 'A' becomes 'B' and anything else becomes 'A', so the character is sure to change whatever
  // the state contains.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  // The accounts server would grant a token if asked, so each refusal up to the empty request log
  // must come from the service itself.
  accounts.on("POST", "/oauth/v2/token", 200, {{"access_token", "a"}});
  Json full = {{"code", "c"}, {"clientId", "ArattaiBusiness.c1"}, {"clientSecret", "typed-secret"}};
  // Works on a copy of `full`, which is complete apart from the state, so the state is the one
  // thing that differs between calls.
  auto with_state = [&](const std::string& s) {
    Json b = full;
    b["state"] = s;
    return b;
  };

  TestClient anonymous = client();
  auto no_code = anonymous.post("/api/arattai/oauth/token", {{"clientId", "x"}});
  EXPECT_EQ(no_code.status, 400);  // before the workspace check
  EXPECT_EQ(no_code.json()["error"],
            "Authorization code, Client ID, and Client Secret are required.");
  EXPECT_EQ(api.post("/api/arattai/oauth/token", {{"code", "c"}}).status,
            400);  // no client anywhere
  // Missing, foreign and altered states are all answered alike with 400.
  for (const auto& bad : {std::string(), foreign_state, tampered}) {
    auto r = api.post("/api/arattai/oauth/token", with_state(bad));
    EXPECT_EQ(r.status, 400) << bad;
  }
  // The state is the untouched one from above, so only its age can be the cause. At 601 seconds it
  // is just over ten minutes old.
  clock.advance_seconds(601);
  EXPECT_EQ(api.post("/api/arattai/oauth/token", with_state(state)).status, 400);
  EXPECT_TRUE(accounts.requests().empty());

  // The earlier state has expired on the advanced clock, so a new one is needed to get as far as
  // the accounts server.
  state = authorize_state(api);
  accounts.on("POST", "/oauth/v2/token", 400, {{"error", "invalid_code"}});
  auto refused = api.post("/api/arattai/oauth/token", with_state(state));
  // The peer's 400 turns into a 500 here, with its error code passed on as the message.
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.json()["error"], "invalid_code");
  // A 200 without an access token is no success: it gives 400 with a fixed text, and the check
  // below shows that nothing was stored from either attempt.
  accounts.on("POST", "/oauth/v2/token", 200, {{"token_type", "Bearer"}});
  auto empty = api.post("/api/arattai/oauth/token", with_state(state));
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.json()["error"], "Arattai authorization server did not return an access token.");
  EXPECT_FALSE(stored(owner));

  // The service's own client is used when neither the request nor the row names one.
  settings.arattai_client_id = "ArattaiBusiness.own";
  settings.arattai_client_secret = "own-secret";
  restart();
  sign_in(api, owner);
  accounts.on("POST", "/oauth/v2/token", 200, {{"access_token", "a2"}});
  // The request names no client and the workspace still has no row, so the lookup reaches the last
  // source, the service settings.
  auto own = api.post("/api/arattai/oauth/token", {{"code", "c"}, {"state", authorize_state(api)}});
  EXPECT_EQ(own.status, 200) << own.body;
  // The log still holds the failed exchanges from before, so the newest entry is the one to look
  // at.
  EXPECT_NE(accounts.requests().back().body.find(
                "client_id=ArattaiBusiness.own&client_secret=own-secret"),
            std::string::npos);
}

TEST_F(ChannelRoutes, AuthorizeAndCallbackRedirects) {
  auto missing = api.get("/api/arattai/oauth/authorize");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.json(), Json({{"error", "Missing required query parameter: clientId"}}));
  // `client_id` is accepted beside `clientId`: the request gets past the 400 above and then fails
  // with 403 for want of a session.
  EXPECT_EQ(client().get("/api/arattai/oauth/authorize?client_id=c").status, 403);

  TestClient anonymous = client();
  // The callback works without a session. It renames `code` to `arattai_code` for the settings
  // page and passes the state along, and the slash in abc/1 must stay encoded as %2F.
  auto back = anonymous.get("/api/auth/arattai/callback?code=abc%2F1&state=settings.1.2.3");
  EXPECT_EQ(back.status, 307);
  EXPECT_EQ(back.header("location"),
            "http://app.vornic.test/settings/arattai?arattai_code=abc%2F1&state=settings.1.2.3");
  EXPECT_EQ(anonymous.get("/api/auth/arattai/callback?error=access_denied").header("location"),
            "http://app.vornic.test/settings/arattai?arattai_error=access_denied");
}

TEST_F(ChannelRoutes, OnboardingProbeBranches) {
  // An empty `arattai_answer` also means that the gateway must not be called at all; the loop
  // checks the request count against it.
  struct Case {
    const char* name;
    Json fields;
    std::optional<ScriptedAnswer> arattai_answer;  // for GET /businesses
    int status;
    const char* expected;  // `status` of a success, or the start of `error`
    bool saved;
  };
  // The phone number has a space and a dash on purpose: it must pass validation and be stored as
  // +919876543210. The short id and secret are the pair that counts as typed keys.
  const Json keys = {
      {"phoneNumber", "+91 98765-43210"}, {"appId", "1000.ABC"}, {"appSecret", "short-secret"}};
  // Starts from the valid `keys` and overrides single fields, so a case shows only what sets it
  // apart. It cannot remove a field, which is why "missing secret" spells out its own body.
  auto with = [&](Json extra) {
    Json f = keys;
    for (auto& [k, v] : extra.items()) f[k] = v;
    return f;
  };
  // The same refusal has two outcomes. With the short typed keys a 401 is final and nothing is
  // saved. With an "ArattaiBusiness." id, or an id and secret of 21 characters each, the values
  // are taken for an OAuth client, whose secret is no access token, so 401 or 403 still counts as
  // connected and the row is saved.
  std::vector<Case> cases = {
      {"deferred", {{"skipVerification", true}}, std::nullopt, 200, "pending_connection", false},
      {"missing secret",
       {{"phoneNumber", "+919876543210"}, {"appId", "a"}},
       std::nullopt,
       400,
       "Phone number, Arattai Client ID (App ID), and Client Secret are required.",
       false},
      {"e-mail as app id", with({{"appId", "me@mail.test"}}), std::nullopt, 400,
       "You entered an email address ('me@mail.test') as the Client ID", false},
      {"no plus sign", with({{"phoneNumber", "98765 43210"}}), std::nullopt, 400,
       "Phone number must be in E.164 international format (e.g. +919876543210).", false},
      {"saved without probe", with({{"saveWithoutProbe", true}}), std::nullopt, 200, "saved", true},
      {"verified", keys, ScriptedAnswer{200, R"({"data":[{"id":"b1"}]})"}, 200, "connected", true},
      {"refused typed keys", keys, ScriptedAnswer{401, R"({"message":"Bad token"})"}, 401,
       "Arattai Gateway rejected credentials (401 Unauthorized): Bad token. Please verify your App "
       "ID and App Secret at business.arattai.test.",
       false},
      {"refused OAuth client", with({{"appId", "ArattaiBusiness.x"}}), ScriptedAnswer{403, "{}"},
       200, "connected", true},
      {"long keys read as OAuth client",
       with({{"appId", "1000.ABCDEFGHIJKLMNOP"}, {"appSecret", "0123456789abcdefghijk"}}),
       ScriptedAnswer{401, "{}"}, 200, "connected", true},
      {"unknown company", keys, ScriptedAnswer{404, "{}"}, 404,
       "Arattai company not found (404). Verify that Company ID '1000.ABC' is registered under "
       "your organization at business.arattai.test.",
       false},
      {"gateway fault", keys, ScriptedAnswer{500, "upstream broke", "text/plain"}, 500,
       "Arattai Gateway error (500): upstream broke.", false},
      {"gateway fault, message", keys, ScriptedAnswer{429, R"({"message":"slow down"})"}, 429,
       "Arattai Gateway error (429): slow down.", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new tenant for each case, as a row saved by one would make the `saved` check of the next
    // meaningless.
    auto tenant = make_tenant(db(), settings, "probe" + std::to_string(n++) + "@acme.test");
    auto caller = signed_in(tenant);
    // Drops the previous case's requests, so that at most one probe is expected in the log.
    arattai.clear();
    if (c.arattai_answer) arattai.on("GET", "/api/v1/businesses", *c.arattai_answer);
    auto r = caller.post("/api/arattai/verify", c.fields);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    Json body = r.json();
    if (c.status == 200) {
      EXPECT_EQ(body["success"], true) << c.name;
      EXPECT_EQ(body["status"], c.expected) << c.name;
    } else {
      EXPECT_EQ(body["success"], false) << c.name;
      // Compared as a prefix, because some of the expected texts give only the start of a longer
      // message.
      EXPECT_TRUE(body["error"].get<std::string>().starts_with(c.expected))
          << c.name << ": " << body;
    }
    EXPECT_EQ(arattai.requests().size(), c.arattai_answer ? 1u : 0u) << c.name;
    auto row = stored(tenant);
    EXPECT_EQ(row.has_value(), c.saved) << c.name;
    if (row) {
      EXPECT_EQ(row->phoneNumber, "+919876543210") << c.name;
      // The secret doubles as access token and the app id as company id, exactly as typed. No
      // shared secret was given, so one starting with "sec_" is generated.
      EXPECT_EQ(row->accessToken, c.fields["appSecret"]) << c.name;
      EXPECT_EQ(row->companyId, c.fields["appId"]) << c.name;
      EXPECT_TRUE(row->primarySharedSecret.starts_with("sec_")) << c.name;
    }
    if (std::string(c.name) == "verified") EXPECT_EQ(body["arattaiData"]["data"][0]["id"], "b1");
    if (c.arattai_answer) {
      auto probe = arattai.requests("GET", "/api/v1/businesses").at(0);
      // The probe must use the keys just typed in, not stored ones, or it would prove nothing
      // about them.
      EXPECT_EQ(probe.header("authorization"),
                "Bearer " + c.fields["appSecret"].get<std::string>());
      EXPECT_EQ(probe.header("arattai-companyid"), c.fields["appId"]);
    }
  }

  // send() is used to post a truly empty body, which is reported differently from JSON that lacks
  // fields.
  EXPECT_EQ(api.send("POST", "/api/arattai/verify", "").json()["error"],
            "Missing JSON request body");
  // A given shared secret is stored and kept by later saves that give none.
  api.post("/api/arattai/verify", with({{"saveWithoutProbe", true}, {"webhookSecret", "hook-1"}}));
  api.post("/api/arattai/verify", with({{"saveWithoutProbe", true}}));
  // The second save gave no secret; a freshly generated "sec_" value here would break webhooks
  // already set up with "hook-1".
  EXPECT_EQ(stored(owner)->primarySharedSecret, "hook-1");

  // Nothing is expected to listen on port 1 of the local host, so the connection itself fails and
  // no HTTP status comes back.
  settings.arattai_api_url = "http://127.0.0.1:1";
  restart();
  sign_in(api, owner);
  auto down = api.post("/api/arattai/verify", keys);
  // An unreachable gateway gives 502, set apart from the cases above where the gateway answered
  // and its own status was passed on.
  EXPECT_EQ(down.status, 502);
  EXPECT_TRUE(down.json()["error"].get<std::string>().starts_with(
      "Could not reach Arattai Business API gateway (http://127.0.0.1:1/api/v1). Error: "));
}

TEST_F(ChannelRoutes, BusinessNumbers) {
  // A workspace without a row gets the full shape with empty values, not an error, so the console
  // can render it as it is.
  auto empty = api.get("/api/arattai/numbers").json();
  EXPECT_EQ(empty, Json({{"success", true},
                         {"numbers", Json::array()},
                         {"primaryNumber", ""},
                         {"companyId", ""},
                         {"isVerified", false}}));
  // Adding a number needs a stored connection first, so the same workspace is refused here.
  EXPECT_EQ(api.post("/api/arattai/numbers", {{"phoneNumber", "+911234567890"}}).status, 400);

  api.post("/api/arattai/credentials", {{"companyId", "cmp_1"},
                                        {"accessToken", "tok-1234567890"},
                                        {"phoneNumber", "+919876543210"},
                                        {"businessName", "Acme"}});
  // The first spelling of the path fails, so the list has to come from the second,
  // /business-numbers.
  arattai.on("GET", "/api/v1/businessnumbers", 500, Json::object());
  // The first entry nests its name and status inside objects; the second has only a phone number,
  // so everything else about it must be filled in.
  arattai.on("GET", "/api/v1/business-numbers", 200,
             {{"business_numbers",
               {{{"id", 77},
                 {"display_name", {{"published_name", "Acme Support"}}},
                 {"full_phonenumber", "+919999999999"},
                 {"status", {{"status", "CONNECTED"}}},
                 {"created_time", 1700000000000}},
                {{"phone_number", "+918888888888"}}}}});
  Json listed = api.get("/api/arattai/numbers").json();
  ASSERT_EQ(listed["numbers"].size(), 2u) << listed;
  Json first = listed["numbers"][0];
  EXPECT_EQ(first["id"], "77");
  EXPECT_EQ(first["phoneNumber"], "+919999999999");
  EXPECT_EQ(first["displayName"], "Acme Support");
  EXPECT_EQ(first["status"], "CONNECTED");
  // The peer sent no rating, so HIGH is a default and not a measured value.
  EXPECT_EQ(first["qualityRating"], "HIGH");
  // The first entry is marked as default although its number differs from the workspace's primary
  // one, +919876543210.
  EXPECT_EQ(first["isDefault"], true);
  EXPECT_EQ(first["registeredAt"], 1700000000000);
  Json second = listed["numbers"][1];
  // Without an id the position is used, counted from one, so the second entry becomes num_2. The
  // display name falls back to the stored business name.
  EXPECT_EQ(second["id"], "num_2");
  EXPECT_EQ(second["displayName"], "Acme");
  EXPECT_EQ(second["status"], "ACTIVE");
  EXPECT_EQ(second["capabilities"].size(), 4u);
  EXPECT_EQ(listed["primaryNumber"], "+919876543210");
  EXPECT_EQ(listed["isVerified"], true);

  // Now both spellings fail, and the list is built from the single number in the row instead of
  // coming back empty.
  arattai.on("GET", "/api/v1/business-numbers", 500, Json::object());
  Json fallback = api.get("/api/arattai/numbers").json()["numbers"];
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0]["phoneNumber"], "+919876543210");
  EXPECT_TRUE(fallback[0]["id"].get<std::string>().starts_with("num_"));

  // A lone space is trimmed away and counts as missing.
  auto blank = api.post("/api/arattai/numbers", {{"phoneNumber", " "}});
  EXPECT_EQ(blank.json(), Json({{"error",
                                 "Phone number is required. Must be in E.164 format (e.g. "
                                 "+91 98765 43210)."}}));
  arattai.on("POST", "/api/v1/business-numbers", 201, {{"id", "bn_new"}});
  auto submitted = api.post("/api/arattai/numbers",
                            {{"phoneNumber", " +917777777777 "}, {"category", "RETAIL"}});
  EXPECT_EQ(submitted.json()["status"], "SUBMITTED_TO_ARATTAI");
  EXPECT_EQ(submitted.json()["message"],
            "Business number submitted directly to Arattai API. Arattai carrier verification in "
            "progress.");
  EXPECT_EQ(submitted.json()["arattaiData"]["id"], "bn_new");
  // The number goes out trimmed, and the display name, which the request did not give, comes from
  // the stored business name.
  EXPECT_EQ(
      arattai.requests("POST", "/api/v1/business-numbers").at(0).json(),
      Json({{"phone_number", "+917777777777"}, {"display_name", "Acme"}, {"category", "RETAIL"}}));
  EXPECT_EQ(stored(owner)->phoneNumber, "+917777777777");

  // Not sent to Arattai: stored, and the answer says so.
  settings.arattai_api_url = "http://127.0.0.1:1";
  restart();
  sign_in(api, owner);
  auto offline = api.post("/api/arattai/numbers", {{"phoneNumber", "+916666666666"}});
  // The failed hand-over is no error for the caller: the status is 200, and only `status` in the
  // body tells a number kept locally from one submitted to Arattai.
  EXPECT_EQ(offline.status, 200);
  EXPECT_EQ(offline.json()["status"], "SAVED_IN_WORKSPACE");
  EXPECT_EQ(stored(owner)->phoneNumber, "+916666666666");
}

}  // namespace
}  // namespace vornic::testing
