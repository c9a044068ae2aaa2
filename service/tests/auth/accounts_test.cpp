// Account routes through the running service: registration, sign-in with two factors, sign-out,
// the profile, password reset and account closure.
#include <gtest/gtest.h>

#include <thread>

#include "auth/password.h"
#include "auth/totp.h"
#include "core/crypto.h"
#include "core/text.h"
#include "support/fake_peer.h"
#include "support/service_fixture.h"
#include "support/tenant_factory.h"

namespace vornic::testing {
namespace {

// Base32 text of 24 characters, so it decodes to 15 bytes and falls inside the 16 to 100
// characters the profile route accepts. It is the default secret of code_at, and tests that need a
// second secret pass their own.
constexpr const char* kSecret = "JBDUJ6KNLOQU7WGFHDTLU1RE";

// Tests drive the routes over HTTP through TestClient objects, each acting as one browser with its
// own cookies, then read db() to see what was stored. The fixture's clock decides rate-limit
// windows, link expiry and two-factor codes. PasswordReset below builds on the same helpers.
class Accounts : public ServiceFixture {
 protected:
  // Sends the service's e-mail calls to the fake peer, so this must run after resend is
  // constructed. A virtual call from a base constructor would not reach this override.
  void configure(Settings& s) override {
    s.resend_api_url = resend.origin();
    s.resend_api_key = "re_test_key";
    s.resend_sender_email = "noreply@vornic.test";
    // The default reply is a success; a test that needs a failing e-mail API registers another
    // answer for the same route.
    resend.on("POST", "/emails", 200, Json{{"id", "msg_1"}});
  }

  // The defaults matter to the tests: later sign-ins rely on s3cret-pass, the profile tests on the
  // name Asha Rao, and the session row check on this User-Agent.
  TestResponse register_owner(TestClient& client, const std::string& email,
                              const std::string& workspace = "Acme Store",
                              const std::string& password = "s3cret-pass") {
    Json body = {{"name", "Asha Rao"}, {"email", email}, {"workspaceName", workspace}};
    // An empty password leaves the key out of the body instead of sending an empty text, which is
    // how a test creates an account without a password.
    if (!password.empty()) body["password"] = password;
    return client.post("/api/auth/register", body, {{"User-Agent", "TestBrowser/1.0"}});
  }
  // Without a code the key is left out, so an account with two-factor on answers with the request
  // for a code rather than a refusal.
  TestResponse login(TestClient& client, const std::string& email, const std::string& password,
                     const std::string& code = "") {
    Json body = {{"email", email}, {"password", password}};
    if (!code.empty()) body["twoFactorCode"] = code;
    return client.post("/api/auth/login", body);
  }
  // Lets a test pass a temporary such as client(), which cannot bind to a non-const reference.
  // Inside, the named parameter is an lvalue, so the call picks the overload above and does not
  // recurse.
  TestResponse register_owner(TestClient&& client, const std::string& email,
                              const std::string& workspace = "Acme Store",
                              const std::string& password = "s3cret-pass") {
    return register_owner(client, email, workspace, password);
  }
  // Same forwarding as for register_owner: the throwaway client's cookies are gone after the call,
  // so use a named client when the session is needed later.
  TestResponse login(TestClient&& client, const std::string& email, const std::string& password,
                     const std::string& code = "") {
    return login(client, email, password, code);
  }
  // Asks the service rather than looking at the client's cookies, so a session ended on the server
  // side counts as signed out. A missing field reads as false.
  bool signed_in(TestClient& client) {
    return client.get("/api/auth/me").json().value("authenticated", false);
  }
  // Codes change every 30 seconds. At clock second 1000 the step is 33 by integer division, and an
  // offset of -1 gives step 32, which covers seconds 960 to 989.
  std::string code_at(int64_t step_offset, const std::string& secret = kSecret) {
    return auth::totp_code(auth::decode_totp_secret(secret),
                           clock.now_seconds() / 30 + step_offset);
  }
  // A query that yields no value becomes -1, so it cannot pass for an expected count of 0. An
  // empty arg means nothing is bound, so a query with ?1 needs a non-empty one.
  int64_t count(const std::string& sql, const std::string& arg = "") {
    return arg.empty() ? db().scalar_int(sql).value_or(-1) : db().scalar_int(sql, arg).value_or(-1);
  }
  // Registers, then turns two-factor authentication on with recovery codes.
  void register_with_two_factor(TestClient& client, const std::string& email) {
    // ASSERT macros need a function returning void. A failure here leaves only this helper, and
    // the calling test runs on.
    ASSERT_EQ(register_owner(client, email).status, 200);
    // The code is made from the very secret being sent, which proves the authenticator is set up
    // before two-factor is switched on.
    auto r = client.put("/api/auth/me",
                        {{"twoFactorEnabled", true},
                         {"twoFactorSecret", kSecret},
                         {"twoFactorRecoveryCodes", {"VORNIC-AB12-CD34", "VORNIC-EF56-GH78"}},
                         {"twoFactorCode", code_at(0)}});
    ASSERT_EQ(r.status, 200) << r.body;
  }

  // Receives the service's e-mail requests and keeps them, so the password reset tests can count
  // the mails and read the token out of the newest one.
  FakePeer resend;
};

// --- registration

TEST_F(Accounts, RegistrationCreatesTheWholeTenantAndSignsIn) {
  // The padded, mixed-case address must come back trimmed and in lower case, while the workspace
  // name keeps its punctuation and only the slug drops it.
  auto r = register_owner(api, "  Asha@Acme.TEST ", "Acme Store!!");
  ASSERT_EQ(r.status, 200) << r.body;
  Json body = r.json();
  EXPECT_TRUE(body["success"]);
  Json user = body["user"];
  std::string user_id = user["id"], org_id = body["orgId"], ws_id = body["workspaceId"];
  EXPECT_TRUE(user_id.starts_with("usr_"));
  // Four characters of prefix plus eleven of identifier, 15 in all.
  EXPECT_EQ(user_id.size(), 4u + 11u);
  EXPECT_TRUE(org_id.starts_with("org_"));
  EXPECT_TRUE(ws_id.starts_with("ws_"));
  EXPECT_EQ(user["email"], "asha@acme.test");
  EXPECT_EQ(user["role"], "OWNER");
  EXPECT_EQ(user["workspaceName"], "Acme Store!!");
  EXPECT_EQ(user["activeOrgId"], org_id);
  EXPECT_EQ(user["activeWorkspaceId"], ws_id);
  // The extra parentheses around the expected value keep the commas inside the braces from
  // splitting it into further macro arguments.
  EXPECT_EQ(user["organizations"], (Json::array({Json{{"id", org_id},
                                                      {"name", "Acme Store!!"},
                                                      {"role", "OWNER"},
                                                      {"isArattaiConnected", false}}})));

  // Position 0 means the header begins with the session cookie. A missing cookie gives npos, which
  // also fails the comparison.
  EXPECT_EQ(r.header("set-cookie").find("vornic_session="), 0u);
  // The same client asks again, so this passes only if the cookie just set is accepted as a
  // session.
  auto me = api.get("/api/auth/me").json();
  EXPECT_TRUE(me["authenticated"]);
  EXPECT_EQ(me["user"]["workspaceId"], ws_id);

  // The query result is optional, and an empty one never equals the text, so a missing row fails
  // here instead of crashing.
  EXPECT_EQ(db().scalar_text("SELECT slug FROM organizations WHERE id = ?1", org_id), "acme-store");
  std::string hash = *db().scalar_text("SELECT password_hash FROM users WHERE id = ?1", user_id);
  EXPECT_TRUE(hash.starts_with("$argon2id$"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_members WHERE user_id = ?1 AND role = 'OWNER'",
                  user_id),
            1);
  // Joining the columns checks them in one comparison. In SQL a NULL operand makes the whole
  // result NULL, so one unset column fails the check too.
  EXPECT_EQ(db().scalar_text("SELECT time_zone || '|' || business_name || '|' || support_email "
                             "FROM brand_profiles WHERE workspace_id = ?1",
                             ws_id),
            "UTC|Acme Store!!|asha@acme.test");
  // The browser column holds the User-Agent header unchanged, here the one register_owner sends.
  EXPECT_EQ(db().scalar_text("SELECT device_name || '|' || browser || '|' || os || '|' || "
                             "ip_address FROM user_sessions WHERE user_id = ?1",
                             user_id),
            "Primary Device|TestBrowser/1.0|Web|127.0.0.1");
}

// Each row must be refused with its exact sentence. The over-long values are one character past
// their limits: 121 for names and 1025 for the password.
TEST_F(Accounts, RegistrationRefusesBadInputAndWritesNothing) {
  // The body is raw text, not Json, so that rows can hold an empty body, broken JSON, or an array
  // where an object is expected.
  struct Case {
    std::string body;  // raw text
    int status;
    const char* error;
  } cases[] = {
      {"", 400, "Name, email, and workspace name are required."},
      {"not json {", 400, "Name, email, and workspace name are required."},
      {R"([1,2])", 400, "Name, email, and workspace name are required."},
      {R"({"name":"A","email":"a@acme.test"})", 400,
       "Name, email, and workspace name are required."},
      {R"({"name":"  ","email":"a@acme.test","workspaceName":"W"})", 400,
       "Name, email, and workspace name are required."},
      {R"({"name":7,"email":"a@acme.test","workspaceName":"W"})", 400,
       "Name, email, and workspace name are required."},
      {R"({"name":"A","email":"not-an-address","workspaceName":"W"})", 400,
       "Please enter a valid work email address (e.g. name@company.com)."},
      {R"({"name":"A","email":"a@acme.test","workspaceName":"W","password":12345678})", 400,
       "Password must be text."},
      {R"({"name":")" + std::string(121, 'x') + R"(","email":"a@acme.test","workspaceName":"W"})",
       400, "Name must be at most 120 characters."},
      {R"({"name":"A","email":"a@acme.test","workspaceName":")" + std::string(121, 'w') + R"("})",
       400, "Workspace name must be at most 120 characters."},
      {R"({"name":"A","email":"a@acme.test","workspaceName":"W","password":")" +
           std::string(1025, 'p') + R"("})",
       400, "Password must be at most 1024 characters long."},
  };
  for (const auto& c : cases) {
    // Goes through send with an explicit content type because the text must reach the route
    // exactly as written, even when it does not parse.
    auto r = api.send("POST", "/api/auth/register", c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, c.status) << c.body;
    // Comparing the whole object also catches additional fields in a refusal.
    EXPECT_EQ(r.json(), (Json{{"success", false}, {"error", c.error}})) << c.body;
  }
  // Counting once after the loop is enough: a row left behind by any of the cases would still be
  // there.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM organizations"), 0);
}

TEST_F(Accounts, RegistrationIsGatedByTheMaintenanceRecord) {
  // Closes registrations alone, so the answer has to name that switch rather than general
  // maintenance.
  db().execute("UPDATE system_maintenance_config SET registrations_open = 0");
  auto r = register_owner(api, "asha@acme.test");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.json()["error"],
            "The registrationsOpen service is temporarily paused for degraded mode maintenance.");
  // Registrations are opened again here, so the next refusal can only come from the global mode.
  db().execute(
      "UPDATE system_maintenance_config SET registrations_open = 1, global_mode = 1, "
      "notice_message = ''");
  EXPECT_EQ(register_owner(api, "asha@acme.test").json()["error"],
            "System is undergoing scheduled maintenance.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 0);
}

TEST_F(Accounts, TakenSlugsGetSuffixesAndLeaveTheOtherOrganizationAlone) {
  ASSERT_EQ(register_owner(api, "a@one.test", "Acme Store").status, 200);
  // Only one organization exists at this point, so the query needs no filter. Reading it later
  // would not reliably return the first one.
  std::string first_org = *db().scalar_text("SELECT id FROM organizations");
  // The first company loses its members: it is still not removed.
  db().execute("DELETE FROM workspace_members");
  // Separate clients give each registration its own browser, so no earlier session travels along
  // with the request.
  TestClient second = client(), third = client(), symbols = client();
  ASSERT_EQ(register_owner(second, "b@two.test", "Acme Store").status, 200);
  ASSERT_EQ(register_owner(third, "c@three.test", "acme store").status, 200);
  ASSERT_EQ(register_owner(symbols, "d@four.test", "!!!").status, 200);

  std::vector<std::string> slugs;
  // In SQLite, rowids here follow the order of insertion, so slugs[0] to slugs[3] line up with the
  // four registrations above.
  db().each("SELECT slug FROM organizations ORDER BY rowid",
            [&](const store::Row& r) { slugs.push_back(r.text(0)); });
  ASSERT_EQ(slugs.size(), 4u);
  EXPECT_EQ(slugs[0], "acme-store");
  // The prefix has 11 characters, so the whole slug must have 15.
  EXPECT_EQ(slugs[1].size(), std::string("acme-store-").size() + 4);  // four time characters
  EXPECT_TRUE(slugs[1].starts_with("acme-store-"));
  EXPECT_TRUE(slugs[2].starts_with("acme-store-"));
  // The test does not move the clock between these two registrations, so a suffix taken from the
  // time must still end up different for the second clash.
  EXPECT_NE(slugs[2], slugs[1]);
  // A name made only of punctuation leaves nothing to build a slug from, and the slug then starts
  // with a fixed prefix.
  EXPECT_TRUE(slugs[3].starts_with("org-"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM organizations WHERE id = ?1", first_org), 1);
  // The first company's workspace must survive as well; a clash over the slug is no reason to
  // clear away a company without members.
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspaces WHERE org_id = ?1", first_org), 1);
}

TEST_F(Accounts, ExistingAccountsDecideWhetherTheEmailMayRegister) {
  ASSERT_EQ(register_owner(api, "asha@acme.test").status, 200);
  TestClient other = client();
  // Upper case and a trailing space still mean the same account, so the comparison has to use the
  // normalized address.
  auto r = register_owner(other, "ASHA@acme.test ");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.json()["error"],
            "An account with this email address already exists. Please sign in instead.");

  // A freeze for a violation blocks the address for good, unlike the freeze written when a user
  // closes the account, which the next test registers over.
  db().execute("UPDATE users SET is_frozen = 1, freeze_reason = 'TERMS_VIOLATION'");
  r = register_owner(other, "asha@acme.test");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.json()["error"],
            "This account has been suspended or banned. Please contact support for assistance.");
  // Neither refused attempt may leave a company behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM organizations"), 1);
}

TEST_F(Accounts, ClosedAccountRegistersAfreshAndAMembershiplessOneWithItsPassword) {
  ASSERT_EQ(register_owner(api, "asha@acme.test").status, 200);
  std::string old_id = *db().scalar_text("SELECT id FROM users");
  // Closing the account only freezes its row, so the old user still exists until the address
  // registers again.
  ASSERT_EQ(api.post("/api/auth/delete-account", Json::object()).status, 200);

  TestClient fresh = client();
  auto r = register_owner(fresh, "asha@acme.test", "Acme Again");
  ASSERT_EQ(r.status, 200) << r.body;
  std::string new_id = r.json()["user"]["id"];
  // The address gets a new user rather than the old one revived, and the next two checks show that
  // the old user and its membership are gone.
  EXPECT_NE(new_id, old_id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id = ?1", old_id), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_members WHERE user_id = ?1", old_id), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM organizations"), 2);  // the old company's rows are kept

  // An account that lost its last membership may start a company with its own password only.
  db().execute("DELETE FROM workspace_members WHERE user_id = ?1", new_id);
  // With the membership gone, the password decides. A wrong one gets the same 409 as any existing
  // account.
  EXPECT_EQ(register_owner(client(), "asha@acme.test", "Third", "wrong-password").status, 409);
  // The default password is the one this account was registered with above, so the new company is
  // attached to the existing user and the id stays the same.
  r = register_owner(fresh, "asha@acme.test", "Third");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["user"]["id"], new_id);
}

TEST_F(Accounts, RegistrationWritesAllOrNothing) {
  // The trigger makes one insert in the middle of registration fail. RAISE(ABORT) undoes only the
  // failing statement, so rows written earlier disappear only if the service rolls back its
  // transaction.
  db().exec(
      "CREATE TRIGGER refuse_workspaces BEFORE INSERT ON workspaces "
      "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
  auto r = register_owner(api, "asha@acme.test");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.json()["error"], "Unable to complete registration. Please try again shortly.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM organizations"), 0);
  // Registering the same address again shows that the failed attempt left nothing that blocks it.
  db().exec("DROP TRIGGER refuse_workspaces");
  EXPECT_EQ(register_owner(api, "asha@acme.test").status, 200);
}

TEST_F(Accounts, ConcurrentRegistrationsOfOneEmailMakeOneAccount) {
  // Sized before the threads start and never resized, so each thread writes its own element and no
  // lock is needed.
  std::vector<long> statuses(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < statuses.size(); ++i) {
    // The index is captured by value because the loop changes it while threads run. The rest is
    // captured by reference, which holds because the threads are joined in this scope.
    threads.emplace_back([&, i] {
      // Each thread makes its own client, so no cookies or connection state are shared between
      // them.
      TestClient c = client();
      statuses[i] = register_owner(c, "race@acme.test", "Race Co").status;
    });
  }
  // All threads must finish before the statuses are read; without the join the counts below would
  // race with the writes.
  for (auto& t : threads) t.join();
  // One success and five conflicts account for all six requests, so a 500 from a busy database
  // would fail the test as well.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM organizations"), 1);
}

// --- sign-in

TEST_F(Accounts, SignInAnswersAndSetsTheSession) {
  ASSERT_EQ(register_owner(api, "asha@acme.test").status, 200);
  std::string ws = *db().scalar_text("SELECT id FROM workspaces");
  // A credentials row with a phone number is what turns the connected flag true in the sign-in
  // answer.
  db().execute(
      "INSERT INTO arattai_credentials (id, workspace_id, company_id, access_token_encrypted, "
      "primary_shared_secret, phone_number, updated_at) VALUES ('cred_1', ?1, 'c', 't', 's', "
      "'+911234', 1)",
      ws);
  // A fresh client carries no cookie from the registration, so the session checked below can only
  // come from this sign-in.
  TestClient browser = client();
  auto r = login(browser, " ASHA@acme.test ", "s3cret-pass");
  ASSERT_EQ(r.status, 200) << r.body;
  Json body = r.json();
  EXPECT_EQ(body["requires2FA"], false);
  EXPECT_EQ(body["email"], "asha@acme.test");
  EXPECT_EQ(body["workspaceId"], ws);
  EXPECT_EQ(body["orgId"], *db().scalar_text("SELECT id FROM organizations"));
  EXPECT_EQ(body["isArattaiConnected"], true);  // a phone number counts at sign-in
  EXPECT_TRUE(signed_in(browser));
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_sessions"), 1);  // sign-in writes no device row
}

TEST_F(Accounts, SignInRefusals) {
  ASSERT_EQ(register_owner(api, "asha@acme.test").status, 200);
  // Created without any password, so the last case shows that no text signs in to it, and the
  // answer matches that of a wrong password.
  ASSERT_EQ(register_owner(client(), "nopass@acme.test", "No Pass", "").status, 200);
  ASSERT_EQ(register_owner(client(), "frozen@acme.test", "Frozen").status, 200);
  // The frozen account is later tried with its correct password, so the 403 comes from the freeze
  // and not from the credentials.
  db().execute("UPDATE users SET is_frozen = 1 WHERE email = 'frozen@acme.test'");
  struct Case {
    Json body;
    int status;
    const char* error;
  } cases[] = {
      {Json::object(), 400, "Email is required"},
      {{{"email", 42}, {"password", "x"}}, 400, "Email is required"},
      {{{"email", "ghost@acme.test"}, {"password", "x"}},
       401,
       "No account found with this email address. Please check your credentials or register a "
       "new workspace."},
      {{{"email", "frozen@acme.test"}, {"password", "s3cret-pass"}},
       403,
       "This account has been deactivated or frozen. Please contact support."},
      {{{"email", "asha@acme.test"}}, 400, "Password is required to sign in."},
      {{{"email", "asha@acme.test"}, {"password", ""}}, 400, "Password is required to sign in."},
      {{{"email", "asha@acme.test"}, {"password", "wrong"}},
       401,
       "Invalid email or password. Please verify your credentials."},
      {{{"email", "nopass@acme.test"}, {"password", "anything"}},
       401,
       "Invalid email or password. Please verify your credentials."},
  };
  // A new client per case keeps cookies from one row out of the next, and the empty set-cookie
  // check confirms that no refusal starts a session.
  for (const auto& c : cases) {
    TestClient browser = client();
    auto r = browser.post("/api/auth/login", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.json()["error"], c.error) << c.body;
    EXPECT_EQ(r.header("set-cookie"), "") << c.body;
  }
  // The route exists but does not take this method, hence 405.
  EXPECT_EQ(api.send("PATCH", "/api/auth/login", "").status, 405);
}

TEST_F(Accounts, OlderPasswordHashIsReplacedAtTheNextSignIn) {
  ASSERT_EQ(register_owner(api, "asha@acme.test").status, 200);
  // Built with the service's own salt setting; with another salt the old password would not match
  // and the sign-in below would fail.
  std::string legacy = auth::legacy_password_hash("old-password", settings.password_salt);
  db().execute("UPDATE users SET password_hash = ?1", legacy);
  EXPECT_EQ(login(api, "asha@acme.test", "wrong").status, 401);
  // A failed attempt must leave the stored hash alone, since only a matching password provides the
  // text to hash anew.
  EXPECT_EQ(db().scalar_text("SELECT password_hash FROM users"), legacy);
  ASSERT_EQ(login(api, "asha@acme.test", "old-password").status, 200);
  std::string upgraded = *db().scalar_text("SELECT password_hash FROM users");
  EXPECT_TRUE(upgraded.starts_with("$argon2id$"));
  // Signing in once more proves that the new hash was made from the same password and not merely
  // that the format changed.
  EXPECT_EQ(login(client(), "asha@acme.test", "old-password").status, 200);
}

TEST_F(Accounts, TwoFactorSignInWithTotpWindowAndRecoveryCodes) {
  register_with_two_factor(api, "asha@acme.test");
  TestClient browser = client();
  auto r = login(browser, "asha@acme.test", "s3cret-pass");
  ASSERT_EQ(r.status, 200);
  // The whole answer is compared, so that nothing about the user or workspace slips in before the
  // second factor is given.
  EXPECT_EQ(r.json(), (Json{{"success", true},
                            {"requires2FA", true},
                            {"email", "asha@acme.test"},
                            {"message", "Two-factor authentication code required."}}));
  EXPECT_EQ(r.header("set-cookie"), "");
  EXPECT_FALSE(signed_in(browser));

  const std::string wrong_code =
      "Invalid two-factor authentication code. Please check your authenticator app or backup "
      "recovery codes.";
  // Taken once and reused for the first row and the final check; the row splits it as three
  // digits, a space and three digits, which the service must accept.
  std::string now = code_at(0);
  // Row order matters, because the recovery codes share one stored list: the first use removes a
  // code, and the next row then expects its refusal. For authenticator codes, one step either side
  // of now passes and two steps fail.
  struct Case {
    std::string code;
    int status;
  } cases[] = {
      {now.substr(0, 3) + " " + now.substr(3), 200},
      {code_at(-1), 200},
      {code_at(1), 200},
      {code_at(-2), 401},
      {code_at(2), 401},
      {"vornicab12cd34", 200},  // lower case without its dash: accepted once
      {"VORNIC-AB12-CD34", 401},
      {"VORNIC-EF56-GH78", 200},
  };
  // Every row starts from a client without a session, so being signed in afterwards depends on
  // that row's code alone.
  for (const auto& c : cases) {
    TestClient b = client();
    auto answer = login(b, "asha@acme.test", "s3cret-pass", c.code);
    EXPECT_EQ(answer.status, c.status) << c.code;
    if (c.status == 401) EXPECT_EQ(answer.json()["error"], wrong_code) << c.code;
    EXPECT_EQ(signed_in(b), c.status == 200) << c.code;
  }
  // Both recovery codes were used once above, which leaves the stored list empty.
  EXPECT_EQ(db().scalar_text("SELECT two_factor_recovery_codes FROM users"), "[]");
  // A wrong password never reaches the code.
  EXPECT_EQ(login(client(), "asha@acme.test", "nope", now).status, 401);
}

TEST_F(Accounts, FailedAttemptsAreLimitedPerAccountAndPerAddress) {
  ASSERT_EQ(register_owner(api, "asha@acme.test").status, 200);
  // Ten failures use up the account's allowance, so the next attempt is refused even though its
  // password is right.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(login(client(), "asha@acme.test", "wrong").status, 401);
  auto r = login(client(), "asha@acme.test", "s3cret-pass");
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.json()["error"], "Too many sign-in attempts. Please wait 15 minutes and try again.");
  // One second past the fifteen-minute window, 901 seconds in all.
  clock.advance_seconds(15 * 60 + 1);
  EXPECT_EQ(login(client(), "asha@acme.test", "s3cret-pass").status, 200);

  // One address trying many accounts.
  for (int i = 0; i < 20; ++i) {
    // Each address is tried once, so no single account reaches its own limit and only the count
    // for the client address grows.
    ASSERT_EQ(login(client(), "ghost" + std::to_string(i) + "@acme.test", "x").status, 401);
  }
  // These bring the failures from this address to 20 + 10 = 30. That all ten answer 401 also shows
  // that the account's earlier count ended with its window.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(login(client(), "asha@acme.test", "bad").status, 401);
  // This account has no attempts of its own, so only the address limit can refuse it.
  EXPECT_EQ(login(client(), "someone@else.test", "x").status, 429);
}

TEST_F(Accounts, TwoFactorCodesAreLimitedToo) {
  register_with_two_factor(api, "asha@acme.test");
  // The password is right each time, so each attempt gets as far as the code and is counted there.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(login(client(), "asha@acme.test", "s3cret-pass", "000000").status, 401);
  }
  // Even the valid code is refused now, with a sentence different from the one for password
  // attempts.
  auto r = login(client(), "asha@acme.test", "s3cret-pass", code_at(0));
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.json()["error"],
            "Too many two-factor authentication attempts. Please wait 15 minutes and try again.");
}

TEST_F(Accounts, SignInWithoutSessionKeyAnswersItsSentence) {
  ASSERT_EQ(register_owner(api, "asha@acme.test").status, 200);
  // The settings are changed first and the service restarted after, so that it runs without the
  // key. The account registered before must outlive the restart.
  settings.session_secret.clear();
  restart();
  auto r = login(api, "asha@acme.test", "s3cret-pass");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.json()["error"],
            "Unable to sign in at this time. Please verify your email and password, or contact "
            "support.");
  // Registration also signs in, so it fails without the key too, and the count below shows that it
  // writes no user.
  EXPECT_EQ(register_owner(client(), "new@acme.test").status, 500);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);
}

// --- sign-out

TEST_F(Accounts, SignOutClearsTheCookieAndEverywhereEndsOtherSessions) {
  ASSERT_EQ(register_owner(api, "asha@acme.test").status, 200);
  // Three clients hold separate sessions of one user, so ending one can be told apart from ending
  // all.
  TestClient laptop = client(), phone = client();
  ASSERT_EQ(login(laptop, "asha@acme.test", "s3cret-pass").status, 200);
  ASSERT_EQ(login(phone, "asha@acme.test", "s3cret-pass").status, 200);

  auto r = api.post("/api/auth/logout", Json::object());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json(), (Json{{"success", true}, {"authenticated", false}}));
  // An expired date together with a zero age tells the browser to drop the cookie.
  EXPECT_NE(r.header("set-cookie").find("Max-Age=0; Expires=Thu, 01 Jan 1970"), std::string::npos);
  EXPECT_FALSE(signed_in(api));
  // Registration wrote the only device row, and the two sign-ins added none, so removing this
  // browser's row leaves zero.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_sessions"), 0);
  EXPECT_TRUE(signed_in(laptop));  // a plain sign-out ends only this browser's cookie

  // Sent from the laptop but checked on the phone, which shows that the server ends sessions it
  // was not asked through.
  EXPECT_EQ(laptop.post("/api/auth/logout", {{"everywhere", true}}).status, 200);
  EXPECT_FALSE(signed_in(phone));
  // Signing out without a session succeeds, so a client may repeat the call.
  EXPECT_EQ(client().post("/api/auth/logout", Json::object()).status, 200);  // no session
}

// --- the profile

TEST_F(Accounts, ProfileLoadsTheUserWorkspaceAndCompany) {
  // Asked before registering, so there is no session yet. The answer is an ordinary body with a
  // null user, not an error.
  EXPECT_EQ(api.get("/api/auth/me").json(), (Json{{"authenticated", false}, {"user", nullptr}}));
  ASSERT_EQ(register_owner(api, "asha@acme.test").status, 200);
  std::string ws = *db().scalar_text("SELECT id FROM workspaces");
  // Some fields are blanked and others set, so the answer shows where each default comes from and
  // that a stored value wins over it.
  db().execute(
      "UPDATE brand_profiles SET business_name = '', website_url = 'https://acme.test//', "
      "allow_promotions = 0, support_email = '', terms_url = 'https://acme.test/tos'");
  Json user = api.get("/api/auth/me").json()["user"];
  EXPECT_EQ(user["name"], "Asha Rao");
  EXPECT_EQ(user["role"], "OWNER");
  EXPECT_EQ(user["workspaceId"], ws);
  // Here the active organization carries the workspace id, as does the organizations list below,
  // whereas the registration answer gives the organization's own id.
  EXPECT_EQ(user["activeOrgId"], ws);
  EXPECT_EQ(user["twoFactorEnabled"], false);
  EXPECT_EQ(user["isArattaiConnected"], false);
  EXPECT_EQ(user["avatarUrl"], "");
  Json company = user["companyDetails"];
  // The blank business name falls back to the workspace name, and the blank support address to the
  // user's own e-mail.
  EXPECT_EQ(company["companyName"], "Acme Store");
  EXPECT_EQ(company["arattaiDisplayName"], "Acme Store");
  EXPECT_EQ(company["supportEmail"], "asha@acme.test");
  EXPECT_EQ(company["timezone"], "UTC");
  EXPECT_EQ(company["allowPromotions"], false);
  // No privacy address was set, so it is derived from the website: both trailing slashes are
  // dropped before /privacy is added. The terms address was set and is returned as stored.
  EXPECT_EQ(company["privacyUrl"], "https://acme.test/privacy");
  EXPECT_EQ(company["termsUrl"], "https://acme.test/tos");
  EXPECT_EQ(company["logoUrl"], nullptr);
  ASSERT_EQ(user["organizations"].size(), 1u);
  EXPECT_EQ(user["organizations"][0]["id"], ws);
  EXPECT_EQ(user["organizations"][0]["role"], "OWNER");
}

TEST_F(Accounts, ProfileUpdateWritesOnlyTheFieldsGiven) {
  // The client has no session at this point, so the update is refused before any field is looked
  // at.
  EXPECT_EQ(api.put("/api/auth/me", {{"name", "X"}}).json(),
            (Json{{"success", false}, {"error", "Unauthorized"}}));
  ASSERT_EQ(register_owner(api, "asha@acme.test").status, 200);
  // The values are padded to show that they are trimmed. The e-mail is sent along to show that
  // this route does not change it.
  ASSERT_EQ(api.put("/api/auth/me", {{"name", " Asha R "},
                                     {"phoneNumber", " +91 98 "},
                                     {"avatarUrl", "/api/files/a.png"},
                                     {"email", "x@y.test"}})
                .status,
            200);
  clock.advance_seconds(5);
  auto r = api.put("/api/auth/me", {{"jobTitle", "  Founder "}});
  ASSERT_EQ(r.status, 200);
  Json updated = r.json()["updated"];
  EXPECT_EQ(updated["jobTitle"], "Founder");
  // The answer lists what this request changed, so the name from the earlier update must not
  // appear.
  EXPECT_FALSE(updated.contains("name"));
  // Times are kept in whole seconds, so the milliseconds of the formatted text are zero.
  EXPECT_TRUE(updated["updatedAt"].get<std::string>().ends_with(".000Z"));
  Json user = api.get("/api/auth/me").json()["user"];
  EXPECT_EQ(user["name"], "Asha R");
  EXPECT_EQ(user["email"], "asha@acme.test");
  EXPECT_EQ(user["phoneNumber"], "+91 98");
  EXPECT_EQ(user["avatarUrl"], "/api/files/a.png");
  EXPECT_EQ(user["jobTitle"], "Founder");
  // The name is also held on the membership row, and an update has to change both.
  EXPECT_EQ(db().scalar_text("SELECT name FROM workspace_members"), "Asha R");

  // Covers wrong types as well as limits: the phone number has 41 characters where 40 are allowed,
  // and the secret has 3 where at least 16 are needed.
  struct Case {
    Json body;
    const char* error;
  } cases[] = {
      {{{"name", ""}}, "Name cannot be empty."},
      {{{"name", 5}}, "Profile fields must be text."},
      {{{"jobTitle", Json::array()}}, "Profile fields must be text."},
      {{{"phoneNumber", std::string(41, '1')}}, "Phone number must be at most 40 characters."},
      {{{"twoFactorRecoveryCodes", "ABCD"}}, "Recovery codes must be a list of up to 20 texts."},
      {{{"twoFactorSecret", "ABC"}},
       "The two-factor secret must be a base32 text of 16 to 100 characters."},
  };
  for (const auto& c : cases) {
    auto answer = api.put("/api/auth/me", c.body);
    EXPECT_EQ(answer.status, 400) << c.body;
    EXPECT_EQ(answer.json()["error"], c.error) << c.body;
  }
  // After all refusals the name is still the trimmed one from the first update.
  EXPECT_EQ(api.get("/api/auth/me").json()["user"]["name"], "Asha R");
}

TEST_F(Accounts, TwoFactorChangesNeedAValidCode) {
  ASSERT_EQ(register_owner(api, "asha@acme.test").status, 200);
  // One body is reused and only its code changes between attempts, so the code alone explains each
  // result.
  Json turn_on = {{"twoFactorEnabled", true},
                  {"twoFactorSecret", kSecret},
                  {"twoFactorRecoveryCodes", {"VORNIC-AB12-CD34"}}};
  auto r = api.put("/api/auth/me", turn_on);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error"],
            "Enter the current 6-digit code from your authenticator app to change two-factor "
            "authentication.");
  turn_on["twoFactorCode"] = code_at(0, "GEZDGNBVGY3TQOJQGEZDGNBV");  // another secret's code
  // A well-formed code from a different secret must be refused, and the flag must stay 0.
  EXPECT_EQ(api.put("/api/auth/me", turn_on).status, 400);
  EXPECT_EQ(db().scalar_int("SELECT two_factor_enabled FROM users"), 0);

  turn_on["twoFactorCode"] = code_at(0);
  r = api.put("/api/auth/me", turn_on);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["updated"]["twoFactorEnabled"], true);
  EXPECT_FALSE(r.json()["updated"].contains("twoFactorSecret"));
  // At rest: the secret sealed, the codes hashed; never in an answer.
  std::string stored = *db().scalar_text("SELECT two_factor_secret FROM users");
  // The prefix marks the sealed form; the next check makes sure the plain secret is not contained
  // in it.
  EXPECT_TRUE(stored.starts_with("v1:"));
  EXPECT_EQ(stored.find(kSecret), std::string::npos);
  std::string codes = *db().scalar_text("SELECT two_factor_recovery_codes FROM users");
  // Looks for a fragment rather than the whole code, so a code stored with its dashes removed
  // would be found too.
  EXPECT_EQ(codes.find("AB12"), std::string::npos);
  Json user = api.get("/api/auth/me").json()["user"];
  EXPECT_EQ(user["twoFactorEnabled"], true);
  // The fields stay in the profile answer but are blank even for the owner.
  EXPECT_EQ(user["twoFactorSecret"], "");
  EXPECT_EQ(user["twoFactorRecoveryCodes"], Json::array());

  // Replacing the secret or turning it off needs the code of the secret in use.
  Json replace = {{"twoFactorSecret", "GEZDGNBVGY3TQOJQGEZDGNBV"}, {"twoFactorCode", "000000"}};
  // Not one of these three changes carries a valid code: the first has a wrong one, the others
  // none. Replacing the recovery codes alone needs one too.
  EXPECT_EQ(api.put("/api/auth/me", replace).status, 400);
  EXPECT_EQ(api.put("/api/auth/me", {{"twoFactorEnabled", false}}).status, 400);
  EXPECT_EQ(api.put("/api/auth/me", {{"twoFactorRecoveryCodes", {"MINE-0000"}}}).status, 400);
  // Comparing with the sealed text saved earlier shows that the refused requests did not rewrite
  // it.
  EXPECT_EQ(db().scalar_text("SELECT two_factor_secret FROM users"), stored);
  // The default argument gives the code of the secret in use, which is what turning two-factor off
  // requires.
  r = api.put("/api/auth/me", {{"twoFactorEnabled", false}, {"twoFactorCode", code_at(0)}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(db().scalar_int("SELECT two_factor_enabled FROM users"), 0);
  EXPECT_EQ(db().scalar_text("SELECT two_factor_secret FROM users"), stored);  // kept
  // The secret is still stored, so this shows that sign-in goes by the enabled flag and not by the
  // presence of a secret.
  EXPECT_EQ(login(client(), "asha@acme.test", "s3cret-pass").json()["requires2FA"], false);
}

TEST_F(Accounts, LostAuthenticatorIsReplacedWithARecoveryCode) {
  register_with_two_factor(api, "asha@acme.test");
  // A recovery code takes the place of the old authenticator's code, so someone who has lost the
  // device can still set a new secret.
  auto r = api.put("/api/auth/me", {{"twoFactorSecret", "GEZDGNBVGY3TQOJQGEZDGNBV"},
                                    {"twoFactorCode", "VORNIC-EF56-GH78"}});
  ASSERT_EQ(r.status, 200) << r.body;
  // Two-factor stays on although the request did not mention the flag, and codes of the old secret
  // stop working at once.
  EXPECT_EQ(login(client(), "asha@acme.test", "s3cret-pass", code_at(0)).status, 401);
  EXPECT_EQ(login(client(), "asha@acme.test", "s3cret-pass", code_at(0, "GEZDGNBVGY3TQOJQGEZDGNBV"))
                .status,
            200);
}

TEST_F(Accounts, TwoFactorCannotBeTurnedOnWithoutAKeyForSecrets) {
  // Without this key the service cannot seal a secret. The restart makes it run with the changed
  // settings, and registration still works.
  settings.arattai_credentials_key.clear();
  restart();
  ASSERT_EQ(register_owner(api, "asha@acme.test").status, 200);
  // The code is valid for the secret sent, so the missing key is the only reason left for the
  // refusal.
  auto r = api.put(
      "/api/auth/me",
      {{"twoFactorEnabled", true}, {"twoFactorSecret", kSecret}, {"twoFactorCode", code_at(0)}});
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.json()["error"],
            "Two-factor authentication cannot be changed right now: the service has no key for "
            "secrets at rest. Please contact support.");
  EXPECT_EQ(db().scalar_int("SELECT two_factor_enabled FROM users"), 0);
  // The column is still NULL, so the secret was not stored in plain form as a fallback.
  EXPECT_FALSE(db().scalar_text("SELECT two_factor_secret FROM users"));
}

// --- password reset

class PasswordReset : public Accounts {
 protected:
  // The base setup must come first, since registering needs the running service. If the
  // registration fails here, GoogleTest skips the test body.
  void SetUp() override {
    Accounts::SetUp();
    ASSERT_EQ(register_owner(api, "asha@acme.test").status, 200);
  }
  // Uses a fresh client each time, as someone who forgot the password has no session.
  TestResponse forgot(const std::string& email, const HeaderList& headers = {}) {
    return client().post("/api/auth/forgot-password", {{"email", email}}, headers);
  }
  // The token of the newest reset e-mail.
  std::string mailed_token() {
    // Returns an empty text when no mail was sent or none of the expected links is found. Only the
    // newest mail is read, so take a token before requesting the next one.
    auto mails = resend.requests("POST", "/emails");
    if (mails.empty()) return {};
    std::string html = mails.back().json()["html"];
    size_t at = html.find("token=rst_");
    // Skips the 6 characters of token= and keeps 36: the prefix rst_ with 4 characters and the 32
    // that follow.
    return at == std::string::npos ? "" : html.substr(at + 6, 36);
  }
  // The password comes before the e-mail here, because tests vary it more often; callers must keep
  // to that order, as both are plain strings.
  TestResponse reset(const std::string& token, const std::string& password = "brand-new-pass",
                     const std::string& email = "asha@acme.test") {
    return client().post("/api/auth/reset-password",
                         {{"token", token}, {"email", email}, {"password", password}});
  }
};

TEST_F(PasswordReset, KnownAndUnknownEmailsGetTheSameAnswer) {
  // The request names a foreign origin and host, so the link check below can tell whether the
  // service takes its address from the request or from its settings.
  auto known = forgot(" Asha@ACME.test ", {{"Origin", "https://evil.test"}, {"Host", "evil.test"}});
  auto unknown = forgot("ghost@acme.test");
  EXPECT_EQ(known.status, 200);
  EXPECT_EQ(known.json(),
            (Json{{"success", true},
                  {"message",
                   "If an account exists with this email address, instructions have been sent to "
                   "reset your password."},
                  {"email", "asha@acme.test"}}));
  EXPECT_EQ(unknown.json()["message"], known.json()["message"]);
  auto mails = resend.requests("POST", "/emails");
  // Two requests but one mail: the unknown address gets the same message and nothing is sent.
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].json()["to"], Json::array({"asha@acme.test"}));
  std::string html = mails[0].json()["html"];
  std::string token = mailed_token();
  EXPECT_EQ(token.size(), 36u);
  // The link is built from the public origin, never from the request.
  EXPECT_NE(html.find("http://app.vornic.test/reset-password?token=" + token +
                      "&amp;email=asha%40acme.test"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("evil.test"), std::string::npos);
  // Only the hash is stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM password_reset_tokens WHERE token = ?1", token), 0);
  // The table holds the SHA-256 of the token, so the mailed text can be checked but not read back
  // from the database.
  EXPECT_EQ(count("SELECT COUNT(*) FROM password_reset_tokens WHERE token = ?1",
                  crypto::sha256_hex(token)),
            1);
}

TEST_F(PasswordReset, ForgotPasswordValidation) {
  struct Case {
    // The last row builds an address of 250 + 10 = 260 characters, and the one before it has a
    // domain without a dot.
    Json body;
    int status;
    const char* error;
  } cases[] = {
      {Json::object(), 400, "Please enter your work email address."},
      {{{"email", "   "}}, 400, "Please enter your work email address."},
      {{{"email", 12}}, 400, "Please enter your work email address."},
      {{{"email", "asha@acme"}},
       400,
       "Please enter a valid work email address (e.g. name@company.com)."},
      {{{"email", std::string(250, 'a') + "@acme.test"}},
       400,
       "Please enter a valid work email address (e.g. name@company.com)."},
  };
  for (const auto& c : cases) {
    auto r = client().post("/api/auth/forgot-password", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.json()["error"], c.error) << c.body;
  }
  // A frozen account is answered with 404 instead of the neutral message.
  db().execute("UPDATE users SET is_frozen = 1");
  auto r = forgot("asha@acme.test");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.json()["error"],
            "Account does not exist. Please check your email or register a new workspace.");
  // Covers the whole test: neither the malformed addresses nor the frozen account caused a mail.
  EXPECT_TRUE(resend.requests().empty());
}

TEST_F(PasswordReset, ResetSetsThePasswordOnceAndEndsEverySession) {
  ASSERT_EQ(forgot("asha@acme.test").status, 200);
  // The default new password is used, and the sign-in further down depends on it.
  auto r = reset(mailed_token());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["message"],
            "Your password has been reset successfully. You can now sign in with your new "
            "credentials.");
  EXPECT_FALSE(signed_in(api));  // the session from registration has ended
  EXPECT_EQ(login(client(), "asha@acme.test", "s3cret-pass").status, 401);
  EXPECT_EQ(login(client(), "asha@acme.test", "brand-new-pass").status, 200);
  // No further mail was requested, so this is the same token again, and the answer must say it was
  // used.
  r = reset(mailed_token(), "another-pass");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error"],
            "This password reset link has already been used. Please request a new link.");
}

TEST_F(PasswordReset, RefusedLinks) {
  ASSERT_EQ(forgot("asha@acme.test").status, 200);
  // Read before the second request, because the helper only sees the newest mail.
  std::string first = mailed_token();
  ASSERT_EQ(forgot("asha@acme.test").status, 200);
  std::string second = mailed_token();
  ASSERT_NE(first, second);
  // Fields are listed in the order token, e-mail, password, which differs from the parameters of
  // reset.
  struct Case {
    std::string token, email, password, error;
  } cases[] = {
      {"", "asha@acme.test", "long-enough", "Password reset token is missing or invalid."},
      {second, "  ", "long-enough", "Email address is required."},
      {second, "asha@acme.test", "short", "Password must be at least 8 characters long."},
      {second, "asha@acme.test", std::string(1025, 'p'),
       "Password must be at most 1024 characters long."},
      {"rst_00000000000000000000000000000000", "asha@acme.test", "long-enough",
       "Invalid password reset token. Please request a new link."},
      {second, "other@acme.test", "long-enough",
       "Invalid password reset token. Please request a new link."},
      {crypto::sha256_hex(second), "asha@acme.test", "long-enough",
       "Invalid password reset token. Please request a new link."},
      {first, "asha@acme.test", "long-enough",  // superseded by the second request
       "This password reset link has already been used. Please request a new link."},
  };
  // Eight rows, fewer than the ten reset attempts the limit allows. Sending the stored hash itself
  // fails because the service hashes whatever it is given.
  for (const auto& c : cases) {
    auto r = reset(c.token, c.password, c.email);
    EXPECT_EQ(r.status, 400) << c.error;
    EXPECT_EQ(r.json()["error"], c.error);
  }
  clock.advance_seconds(3601);
  // The second link is reported as expired and not as used, so the refused attempts above did not
  // spend it. One second past an hour is enough to end it.
  auto r = reset(second, "long-enough", " ASHA@acme.test");
  EXPECT_EQ(r.json()["error"], "This password reset link has expired. Please request a new link.");
  // None of the refused resets may have changed the password.
  EXPECT_EQ(login(client(), "asha@acme.test", "s3cret-pass").status, 200);
}

TEST_F(PasswordReset, DisabledTemplateSendsNothingAndMissingTemplatesUseTheBuiltIn) {
  // A disabled template stops the mail but not the answer, which stays 200.
  db().execute(
      "UPDATE system_email_templates SET is_enabled = 0 WHERE event = 'auth.password_reset'");
  EXPECT_EQ(forgot("asha@acme.test").status, 200);
  EXPECT_TRUE(resend.requests().empty());
  db().execute("DELETE FROM system_email_templates");
  EXPECT_EQ(forgot("asha@acme.test").status, 200);
  // Counts the mails since the start of the test, so exactly one also confirms that the disabled
  // template sent none.
  ASSERT_EQ(resend.requests().size(), 1u);
  EXPECT_NE(resend.requests()[0].json()["html"].get<std::string>().find("Reset Account Password"),
            std::string::npos);
  // A failing e-mail API changes nothing in the answer.
  resend.on("POST", "/emails", 500, Json{{"message", "down"}});
  // The sender sees the usual answer even though the e-mail API now replies with 500.
  EXPECT_EQ(forgot("asha@acme.test").status, 200);
}

TEST_F(PasswordReset, RequestsAreLimited) {
  // An address without an account uses up the allowance as well, so the limit does not depend on
  // the account existing.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(forgot("ghost@acme.test").status, 200);
  auto r = forgot("ghost@acme.test");
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.json()["error"],
            "Too many password reset requests. Please wait 15 minutes and try again.");
  // Resetting has its own count: ten attempts still reach the token check after the other route is
  // at its limit. The made-up token has the 36 characters of a mailed one.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(reset("rst_" + std::string(32, 'a')).status, 400);
  EXPECT_EQ(reset("rst_" + std::string(32, 'a')).status, 429);
}

// --- account closure

TEST_F(Accounts, ClosureFreezesTheAccountAndEndsItsSessions) {
  // Run before registering, so the client has no session and the route must refuse.
  EXPECT_EQ(api.post("/api/auth/delete-account", Json::object()).json()["error"],
            "Unauthorized: Active session required to delete account.");
  ASSERT_EQ(register_owner(api, "asha@acme.test").status, 200);
  TestClient phone = client();
  // A second session is opened so the test can show that closure ends sessions on other devices
  // too.
  ASSERT_EQ(login(phone, "asha@acme.test", "s3cret-pass").status, 200);
  auto r = api.post("/api/auth/delete-account", Json::object());
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["message"],
            "Account has been frozen for compliance retention. All data preserved.");
  EXPECT_NE(r.header("set-cookie").find("Max-Age=0"), std::string::npos);
  // This reason is what separates a closed account, whose address may register again, from one
  // that was suspended.
  EXPECT_EQ(db().scalar_text("SELECT freeze_reason FROM users"), "USER_REQUESTED_DELETION");
  // Stored in whole seconds from the fixture's clock, which the test never advances, so an exact
  // comparison works.
  EXPECT_EQ(db().scalar_int("SELECT frozen_at FROM users"), clock.now_seconds());
  EXPECT_FALSE(signed_in(phone));
  EXPECT_EQ(login(client(), "asha@acme.test", "s3cret-pass").status, 403);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspaces"), 1);  // nothing deleted
}

// --- two tenants

TEST_F(Accounts, TwoTenantsOnlyEverSeeTheirOwnAccount) {
  // Both clients stay signed in throughout, so each check can compare one tenant's view with the
  // other's.
  TestClient acme = client(), globex = client();
  ASSERT_EQ(register_owner(acme, "owner@acme.test", "Acme").status, 200);
  ASSERT_EQ(register_owner(globex, "owner@globex.test", "Globex").status, 200);
  Json acme_user = acme.get("/api/auth/me").json()["user"];
  Json globex_user = globex.get("/api/auth/me").json()["user"];
  EXPECT_EQ(acme_user["email"], "owner@acme.test");
  ASSERT_EQ(acme_user["organizations"].size(), 1u);
  EXPECT_EQ(acme_user["organizations"][0]["name"], "Acme");
  // Naming the other workspace does not move the session there.
  std::string other = globex_user["workspaceId"];
  // The foreign workspace is named in the query and in the header at once, and neither may
  // override the workspace of the session.
  Json moved =
      acme.get("/api/auth/me?workspaceId=" + other, {{"x-workspace-id", other}}).json()["user"];
  EXPECT_EQ(moved["workspaceId"], acme_user["workspaceId"]);
  EXPECT_EQ(moved["companyDetails"]["companyName"], "Acme");
  // A profile update changes only the caller.
  ASSERT_EQ(acme.put("/api/auth/me", {{"name", "Changed"}, {"workspaceId", other}}).status, 200);
  // The other owner keeps the default name from register_owner, although the update named that
  // owner's workspace in its body.
  EXPECT_EQ(globex.get("/api/auth/me").json()["user"]["name"], "Asha Rao");
  // Exactly one membership row changed, which rules out an update that runs without a filter on
  // the user.
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_members WHERE name = 'Changed'"), 1);
}

}  // namespace
}  // namespace vornic::testing
