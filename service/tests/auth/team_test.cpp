// Members and invitations: invite, re-invite, accept (new and existing accounts), the single-use
// and revocable links, and the role rules for administrators and owners.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "auth/invitation.h"
#include "auth/password.h"
#include "auth/totp.h"
#include "auth/two_factor.h"
#include "core/crypto.h"
#include "core/settings.h"
#include "core/text.h"
#include "support/fake_peer.h"
#include "support/service_fixture.h"
#include "support/tenant_factory.h"

namespace vornic::testing {
namespace {

// Drives the team routes over HTTP and checks the outcome twice, in the answer and in the tables
// behind it. Before a test runs, an owner of "Acme Store" exists and is signed in on `api`, and
// outgoing mail goes to a fake peer. `invite` and `accept` post as whichever client they are
// given, so one test can play owner, invitee and outsider. `members_with`, `member_user_id` and
// `set_password` go straight to the database, which lets a test see a row the routes would not
// show, or prepare an account without a sign-up.
class TeamRoutes : public ServiceFixture {
 protected:
  // `mail` is a fixture member and so exists before SetUp runs, which is why its origin can be put
  // into the settings here.
  void configure(Settings& s) override {
    mail.on("POST", "/emails", 200, Json{{"id", "email_1"}});
    s.resend_api_url = mail.origin();
    s.resend_api_key = "re_test_key";
    s.resend_sender_email = "team@vornic.test";
  }

  // The base set-up goes first: creating the tenant and signing in use the database, settings and
  // client that come from ServiceFixture.
  void SetUp() override {
    ServiceFixture::SetUp();
    owner = make_tenant(db(), settings, "owner@acme.test", "Acme Store");
    sign_in(api, owner);
  }

  // An empty role is left out of the body instead of being sent as "", so the route's own default
  // applies. The workspace is the owner's even when `as` is somebody else, which is what the
  // refusal tests rely on.
  TestResponse invite(TestClient& as, const std::string& email, const std::string& role = "",
                      const std::string& name = "Riya Agent") {
    Json body = {{"workspaceId", owner.workspace_id}, {"name", name}, {"email", email}};
    if (!role.empty()) body["role"] = role;
    return as.post("/api/team", body);
  }
  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  // After a refused invitation the test therefore runs on, with an empty token if the answer
  // carries none.
  std::string invite_token(const std::string& email, const std::string& role = "") {
    auto r = invite(api, email, role);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().value("inviteToken", "");
  }
  // The code field is sent only when a code is given, so a test can tell "no code" from "wrong
  // code".
  TestResponse accept(TestClient& as, const std::string& token, const std::string& password,
                      const std::string& name = "Riya", const std::string& code = "") {
    Json body = {{"token", token}, {"name", name}, {"password", password}};
    if (!code.empty()) body["twoFactorCode"] = code;
    return as.post("/api/team/accept-invite", body);
  }
  // Gives -1 when the query yields no value, so that case cannot pass for a count of 0. The
  // address is compared as stored, so pass it trimmed and in lower case.
  int64_t members_with(const std::string& email) {
    return db()
        .scalar_int("SELECT COUNT(*) FROM workspace_members WHERE workspace_id = ?1 AND email = ?2",
                    owner.workspace_id, email)
        .value_or(-1);
  }
  // An absent row gives "", which fails a check for the "pending_" prefix, so such a check also
  // proves that the row is still there.
  std::string member_user_id(const std::string& email) {
    return db()
        .scalar_text("SELECT user_id FROM workspace_members WHERE workspace_id = ?1 AND email = ?2",
                     owner.workspace_id, email)
        .value_or("");
  }
  // Writes the hash directly, because accounts from `make_tenant` start with an empty one and
  // could not prove themselves with a password.
  void set_password(const std::string& email, const std::string& password) {
    db().execute("UPDATE users SET password_hash = ?2 WHERE email = ?1", email,
                 auth::hash_password(password));
  }

  FakePeer mail;
  TestTenant owner;
};

// Follows one invitation from the mail to a later password sign-in. The address is sent padded and
// in mixed case, and the trimmed lower-case form is expected from here on, in the answer, the mail
// and the member row.
TEST_F(TeamRoutes, InvitationIsMailedAcceptedAndSignsTheNewMemberIn) {
  auto r = invite(api, "  Riya@Acme.TEST ", "ADMIN");
  ASSERT_EQ(r.status, 200) << r.body;
  Json answer = r.json();
  EXPECT_EQ(answer["member"]["email"], "riya@acme.test");
  EXPECT_EQ(answer["member"]["role"], "ADMIN");
  // Until the invitation is accepted the row carries a placeholder user id. Other tests use this
  // prefix to tell that an acceptance changed nothing.
  EXPECT_TRUE(answer["member"]["userId"].get<std::string>().starts_with("pending_"));
  std::string token = answer["inviteToken"];
  EXPECT_EQ(answer["inviteLink"], "http://app.vornic.test/invite/" + token);
  EXPECT_EQ(answer["emailDispatched"], true);

  // Wait for the request to reach the peer before reading its log; otherwise `sent[0]` below could
  // be read from an empty list.
  ASSERT_TRUE(mail.wait_for(1));
  auto sent = mail.requests("POST", "/emails");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer re_test_key");
  Json email = sent[0].json();
  EXPECT_EQ(email["to"], Json::array({"riya@acme.test"}));
  EXPECT_NE(email["subject"].get<std::string>().find("Acme Store"), std::string::npos);
  // The mail must carry the very link given in the answer, since both lead to the same invitation.
  EXPECT_NE(email["html"].get<std::string>().find(answer["inviteLink"].get<std::string>()),
            std::string::npos);

  // The pending member is listed like the others.
  auto team = api.get("/api/team?workspaceId=" + owner.workspace_id).json()["members"];
  // The owner and the invitee. Index 1 below relies on the owner being listed first.
  ASSERT_EQ(team.size(), 2u);
  EXPECT_EQ(team[1]["email"], "riya@acme.test");

  TestClient invitee = client();
  auto shown = invitee.get("/api/team/invite?token=" + uri_component_encode(token));
  ASSERT_EQ(shown.status, 200) << shown.body;
  EXPECT_EQ(shown.json()["invite"]["workspaceName"], "Acme Store");
  EXPECT_EQ(shown.json()["invite"]["role"], "ADMIN");
  EXPECT_EQ(shown.json()["invite"]["accountExists"], false);
  // The public look-up must not give away the `secret` field to whoever opens the page.
  EXPECT_FALSE(shown.json()["invite"].contains("secret"));

  auto accepted = accept(invitee, token, "correct horse", "  Riya Sharma ");
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  Json user = accepted.json()["user"];
  EXPECT_EQ(user["email"], "riya@acme.test");
  EXPECT_EQ(user["name"], "Riya Sharma");
  EXPECT_EQ(user["role"], "ADMIN");
  EXPECT_EQ(user["activeWorkspaceId"], owner.workspace_id);
  EXPECT_EQ(user["activeOrgId"], owner.org_id);
  EXPECT_EQ(accepted.json()["workspaceId"], owner.workspace_id);
  EXPECT_NE(accepted.header("set-cookie").find("HttpOnly"), std::string::npos);

  // The member row now belongs to the new account; the issued cookie resolves to the workspace.
  EXPECT_EQ(member_user_id("riya@acme.test"), user["id"]);
  // Still one row: acceptance puts the new account's id into the pending row and does not add a
  // second.
  EXPECT_EQ(members_with("riya@acme.test"), 1);
  auto mine = invitee.get("/api/workspaces");
  ASSERT_EQ(mine.status, 200) << mine.body;
  EXPECT_EQ(mine.json()["currentWorkspaceId"], owner.workspace_id);
  EXPECT_EQ(mine.json()["workspaces"][0]["role"], "ADMIN");
  EXPECT_EQ(invitee.get("/api/team?workspaceId=" + owner.workspace_id).status, 200);

  // The password given at acceptance is the account's password: the member signs in with it.
  TestClient later = client();
  auto login =
      later.post("/api/auth/login", {{"email", "riya@acme.test"}, {"password", "correct horse"}});
  ASSERT_EQ(login.status, 200) << login.body;
  EXPECT_EQ(login.json()["workspaceId"], owner.workspace_id);
  auto me = later.get("/api/auth/me");
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json()["user"]["workspaceId"], owner.workspace_id);
  EXPECT_EQ(me.json()["user"]["role"], "ADMIN");
}

// A second invitation to the same address must change the existing row and leave just the newest
// link usable. The first one is sent without a role and the second as ADMIN, so the role at
// acceptance shows which of the two counted.
TEST_F(TeamRoutes, ReinvitingAMemberUpdatesTheRowAndVoidsTheEarlierLink) {
  std::string first = invite_token("riya@acme.test");
  auto again = invite(api, "riya@acme.test", "ADMIN", "Riya S.");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(members_with("riya@acme.test"), 1);
  EXPECT_EQ(again.json()["member"]["name"], "Riya S.");
  EXPECT_EQ(again.json()["member"]["role"], "ADMIN");
  ASSERT_TRUE(mail.wait_for(2));

  auto old_link = client().get("/api/team/invite?token=" + first);
  EXPECT_EQ(old_link.status, 400);
  EXPECT_EQ(old_link.json()["error"], std::string(auth::kInviteNoLongerValid));
  TestClient invitee = client();
  // The old link is refused at acceptance as well as on the look-up. The same client then succeeds
  // with the new token, so the refusal does not stand in its way.
  EXPECT_EQ(accept(invitee, first, "secret1").status, 400);
  auto ok = accept(invitee, again.json()["inviteToken"], "secret1");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json()["user"]["role"], "ADMIN");

  // Re-inviting an active member changes the role at once and keeps the one row.
  auto demote = invite(api, "riya@acme.test", "AGENT");
  ASSERT_EQ(demote.status, 200);
  EXPECT_EQ(members_with("riya@acme.test"), 1);
  // The member keeps the real account id; a re-invitation does not put an active member back to a
  // pending placeholder.
  EXPECT_EQ(demote.json()["member"]["userId"], ok.json()["user"]["id"]);
  // `invitee` has not signed in again since being accepted as ADMIN, yet the list shows AGENT: a
  // changed role does not wait for a new sign-in.
  EXPECT_EQ(invitee.get("/api/workspaces").json()["workspaces"][0]["role"], "AGENT");
}

// Mail is a courtesy here, not a condition: the route still answers 200 and creates the member,
// and `emailDispatched` tells the owner to pass the link on by hand.
TEST_F(TeamRoutes, EmailFailuresLeaveTheInvitationStandingWithItsLink) {
  // Takes the place of the 200 answer set up in `configure` for the same method and path.
  mail.on("POST", "/emails", 422, Json{{"message", "The to field is invalid."}});
  auto failed = invite(api, "riya@acme.test");
  ASSERT_EQ(failed.status, 200) << failed.body;
  EXPECT_EQ(failed.json()["emailDispatched"], false);
  EXPECT_FALSE(failed.json()["inviteLink"].get<std::string>().empty());
  EXPECT_EQ(members_with("riya@acme.test"), 1);

  // A switched-off template sends nothing, and the answer says so.
  db().execute(
      "UPDATE system_email_templates SET is_enabled = 0 WHERE event = 'team.invite_created'");
  // Empties the peer's log. The failed attempt above did reach it and would otherwise spoil the
  // check that nothing was sent.
  mail.clear();
  auto suppressed = invite(api, "dev@acme.test");
  ASSERT_EQ(suppressed.status, 200);
  EXPECT_EQ(suppressed.json()["emailDispatched"], false);
  EXPECT_TRUE(mail.requests("POST", "/emails").empty());
}

// Goes through the ways a link can be bad, in an order that matters: the genuine token must stay
// unused until the altered copies have been tried, and the clock moves last because it expires
// what was issued before.
TEST_F(TeamRoutes, BrokenExpiredReusedAndRevokedLinksAreRefused) {
  std::string token = invite_token("riya@acme.test");
  std::string tampered = token;
  char& last = tampered.back();
  // Picks a letter that differs from the present one, so the copy is altered even when the token
  // already ends in 'a'.
  last = last == 'a' ? 'b' : 'a';
  // A token is payload, dot, signature; this is the payload part.
  std::string body = token.substr(0, token.find('.'));
  // A payload signed with another key names the row correctly but does not verify.
  auto verification = auth::verify_invite_token(keys::invite(settings), token, 0);
  ASSERT_TRUE(verification.valid);
  std::string forged = auth::sign_invite_token(std::string(32, 'k'), verification.payload);

  // Three stages are told apart by their error. Without a dot the format is wrong; with a dot but
  // an empty payload or an empty signature the structure is wrong; with both parts present the
  // signature itself is compared. Each case goes to the look-up and to the acceptance, which must
  // answer alike.
  struct Case {
    std::string token;
    const char* error;
  } cases[] = {
      {tampered, "Invalid token signature"},
      {forged, "Invalid token signature"},
      {"no-dot-here", "Invalid token format"},
      {"." + token.substr(token.find('.') + 1), "Malformed token structure"},
      {body + ".", "Malformed token structure"},
  };
  for (const auto& c : cases) {
    auto r = client().get("/api/team/invite?token=" + uri_component_encode(c.token));
    EXPECT_EQ(r.status, 400) << c.token;
    EXPECT_EQ(r.json()["error"], c.error) << c.token;
    TestClient someone = client();
    auto a = accept(someone, c.token, "secret1");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.json()["error"], c.error);
  }
  // With no token at all the two routes use different sentences, so they are checked apart from
  // the table.
  EXPECT_EQ(client().get("/api/team/invite").json()["error"], "Missing invitation token");
  EXPECT_EQ(client().post("/api/team/accept-invite", Json::object()).json()["error"],
            "Invitation token is required.");

  // A third part is ignored.
  EXPECT_EQ(client().get("/api/team/invite?token=" + token + ".extra").status, 200);

  // Used once, then no more: the second acceptance changes nothing.
  TestClient invitee = client();
  ASSERT_EQ(accept(invitee, token, "secret1").status, 200);
  // A different password is given on purpose: a link that has been used must not serve to set a
  // new one.
  auto reused = accept(invitee, token, "another");
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(reused.json()["error"], std::string(auth::kInviteNoLongerValid));
  EXPECT_EQ(members_with("riya@acme.test"), 1);

  // Revoked: removing the pending member voids its link.
  std::string revoked = invite_token("dev@acme.test");
  // `invite_token` returns just the token, so the member id needed for the removal is read from
  // the table.
  std::string member_id =
      db().scalar_text("SELECT id FROM workspace_members WHERE email = 'dev@acme.test'").value();
  ASSERT_EQ(api.del("/api/team?id=" + member_id + "&workspaceId=" + owner.workspace_id).status,
            200);
  TestClient dev = client();
  auto r = accept(dev, revoked, "secret1");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error"], std::string(auth::kInviteNoLongerValid));
  EXPECT_EQ(members_with("dev@acme.test"), 0);
  // No value means no row. A refused acceptance must not leave an account behind, even though it
  // came with a name and a password.
  EXPECT_FALSE(db().scalar_int("SELECT 1 FROM users WHERE email = 'dev@acme.test'"));

  // Expired after seven days.
  std::string late = invite_token("late@acme.test");
  // One second past the lifetime is enough. The look-up after it uses a fresh client without a
  // session, so the age of the owner's session plays no part.
  clock.advance_seconds(auth::kInviteLifetimeSeconds + 1);
  auto expired = client().get("/api/team/invite?token=" + late);
  EXPECT_EQ(expired.status, 400);
  EXPECT_EQ(expired.json()["error"], "Invitation link has expired");
}

// Runs the same request from several threads at once. Invitations may all succeed because a repeat
// is an update, while acceptances compete for one single-use link.
TEST_F(TeamRoutes, ConcurrentInvitationsAndAcceptancesLeaveOneMembership) {
  constexpr int kCallers = 4;
  std::vector<std::thread> threads;
  // Sized in advance so that each thread writes its own element and no lock is needed; growing the
  // vectors from the threads would be a data race.
  std::vector<long> invited(kCallers), accepted(kCallers);
  for (int i = 0; i < kCallers; ++i) {
    // `i` is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference, which holds because the threads are joined before those variables go
    // away. Each thread has its own client, and so its own cookies.
    threads.emplace_back([&, i] {
      TestClient as_owner = client();
      sign_in(as_owner, owner);
      invited[i] = invite(as_owner, "riya@acme.test").status;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(invited.begin(), invited.end(), 200), kCallers);
  EXPECT_EQ(members_with("riya@acme.test"), 1);

  // Invites once more after the race: each re-invitation voids the link before it, so a token from
  // the threads might already be dead, while this one is the latest.
  std::string token = invite_token("riya@acme.test");
  // The joined threads have to go before the vector is used again, as the second loop would
  // otherwise call `join` on them twice, which throws.
  threads.clear();
  for (int i = 0; i < kCallers; ++i) {
    threads.emplace_back([&, i] {
      TestClient invitee = client();
      accepted[i] = accept(invitee, token, "secret" + std::to_string(i)).status;
    });
  }
  for (auto& t : threads) t.join();
  // One 200 and three 400s account for the four callers, so none may end in a server error such as
  // a lock or constraint failure.
  EXPECT_EQ(std::count(accepted.begin(), accepted.end(), 200), 1);
  EXPECT_EQ(std::count(accepted.begin(), accepted.end(), 400), kCallers - 1);
  EXPECT_EQ(members_with("riya@acme.test"), 1);
  // The losers sent passwords of their own, "secret0" to "secret3", and must not have created a
  // second account.
  EXPECT_EQ(db().scalar_int("SELECT COUNT(*) FROM users WHERE email = 'riya@acme.test'"), 1);
}

// An invitation to an address that already has an account is accepted with that account's
// password; the link alone is not proof enough.
TEST_F(TeamRoutes, ExistingAccountsProveThemselvesAndKeepTheirPassword) {
  // Someone with an account elsewhere is invited.
  TestTenant other = make_tenant(db(), settings, "riya@acme.test", "Riya's Shop");
  set_password("riya@acme.test", "her-own-password");
  std::string token = invite_token("riya@acme.test");
  EXPECT_EQ(client().get("/api/team/invite?token=" + token).json()["invite"]["accountExists"],
            true);

  TestClient invitee = client();
  // A wrong password must leave things as they were: the row stays pending, no session cookie is
  // set, and the token remains unused, since the next attempt succeeds with it.
  auto wrong = accept(invitee, token, "guessed-password");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.json()["error"], "Invalid email or password. Please verify your credentials.");
  EXPECT_TRUE(member_user_id("riya@acme.test").starts_with("pending_"));
  EXPECT_TRUE(invitee.cookie("vornic_session").empty());

  auto right = accept(invitee, token, "her-own-password");
  ASSERT_EQ(right.status, 200) << right.body;
  EXPECT_EQ(right.json()["user"]["id"], other.user_id);
  EXPECT_EQ(member_user_id("riya@acme.test"), other.user_id);
  // The stored hash must still match her own password, so acceptance has joined the account to the
  // workspace without rewriting its credentials.
  auto hash = db().scalar_text("SELECT password_hash FROM users WHERE id = ?1", other.user_id);
  EXPECT_TRUE(
      auth::verify_password("her-own-password", hash.value(), settings.password_salt).matches);
  // Both workspaces are hers now; the new one is active.
  auto mine = invitee.get("/api/workspaces").json();
  EXPECT_EQ(mine["workspaces"].size(), 2u);
  EXPECT_EQ(mine["currentWorkspaceId"], owner.workspace_id);
}

// The second factor is asked for on top of the password. One token serves the whole test, which
// also shows that failed attempts do not use it up.
TEST_F(TeamRoutes, ExistingAccountsWithTwoFactorAlsoGiveACode) {
  make_tenant(db(), settings, "riya@acme.test", "Riya's Shop");
  set_password("riya@acme.test", "her-own-password");
  const std::string secret = "JBFHX9CSUMMI2IFV";
  // The two-factor secret is kept sealed in the database, so the test has to seal it in the same
  // way for the service to be able to read it.
  db().execute("UPDATE users SET two_factor_enabled = 1, two_factor_secret = ?2 WHERE email = ?1",
               std::string("riya@acme.test"), auth::seal_totp_secret(settings, secret));
  std::string token = invite_token("riya@acme.test");
  TestClient invitee = client();

  auto no_code = accept(invitee, token, "her-own-password");
  EXPECT_EQ(no_code.status, 401);
  EXPECT_EQ(no_code.json()["requires2FA"], true);
  auto wrong_code = accept(invitee, token, "her-own-password", "Riya", "000000");
  EXPECT_EQ(wrong_code.status, 401);
  EXPECT_EQ(wrong_code.json()["requires2FA"], true);
  // The right code without the right password is still refused.
  std::string code = auth::totp_code(auth::decode_totp_secret(secret), clock.now_seconds() / 30);
  EXPECT_EQ(accept(invitee, token, "guess", "Riya", code).status, 401);
  EXPECT_TRUE(member_user_id("riya@acme.test").starts_with("pending_"));

  // The code is sent in two groups, as authenticator apps show it: "123456" would go out as "123
  // 456". It is also the code that came with the wrong password above, so that refusal did not
  // spend it.
  auto ok =
      accept(invitee, token, "her-own-password", "Riya", code.substr(0, 3) + " " + code.substr(3));
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_FALSE(member_user_id("riya@acme.test").starts_with("pending_"));
}

// The acceptance route checks passwords of existing accounts, so it needs a limit on guesses just
// as a sign-in does.
TEST_F(TeamRoutes, PasswordGuessesThroughAnInvitationAreLimited) {
  make_tenant(db(), settings, "riya@acme.test", "Riya's Shop");
  set_password("riya@acme.test", "her-own-password");
  std::string token = invite_token("riya@acme.test");
  TestClient guesser = client();
  long status = 0;
  // Stops at the first 429 or after 12 guesses, "guess-0" to "guess-11". The test asks for the
  // limit to come within these and does not pin the exact number.
  for (int i = 0; i < 12 && status != 429; ++i) {
    status = accept(guesser, token, "guess-" + std::to_string(i)).status;
  }
  EXPECT_EQ(status, 429);
  // Once the limit is reached the right password is refused too; otherwise the answers would still
  // tell a guesser which one is correct.
  EXPECT_EQ(accept(guesser, token, "her-own-password").status, 429);
  EXPECT_TRUE(member_user_id("riya@acme.test").starts_with("pending_"));
}

// An existing account with no password must not be treated like a new one. If it were, whoever
// holds the link could choose its password and take over the account and its other workspace. The
// answer points to the password reset instead.
TEST_F(TeamRoutes, AnAccountWithoutPasswordIsNotGivenOneByAnInvitation) {
  make_tenant(db(), settings, "nopass@acme.test", "Elsewhere");  // password_hash is empty
  std::string token = invite_token("nopass@acme.test");
  TestClient invitee = client();
  auto r = accept(invitee, token, "chosen-by-the-link-holder");
  EXPECT_EQ(r.status, 401);
  EXPECT_NE(r.json()["error"].get<std::string>().find("Forgot password"), std::string::npos);
  EXPECT_EQ(db().scalar_text("SELECT password_hash FROM users WHERE email = 'nopass@acme.test'"),
            "");
  EXPECT_TRUE(member_user_id("nopass@acme.test").starts_with("pending_"));
}

// Covers who may grant which role, then who may remove or demote whom. The order matters: the
// owner's own removal comes near the end, after which `api` no longer acts as a member.
TEST_F(TeamRoutes, RolesAreCheckedOnInvitationAndRemoval) {
  TestTenant admin = add_member(db(), settings, owner, "admin@acme.test", "ADMIN");
  TestClient as_admin = client();
  sign_in(as_admin, admin);

  // The owner may grant AGENT, ADMIN and OWNER, in either letter case; an administrator may not
  // grant OWNER. That refusal is a 400, the same as for an unknown role, not a 403.
  struct Case {
    TestClient* as;
    const char* role;
    int status;
  } cases[] = {
      {&api, "AGENT", 200},     {&api, "admin", 200},      {&api, "OWNER", 200},
      {&api, "SUPERUSER", 400}, {&as_admin, "ADMIN", 200}, {&as_admin, "OWNER", 400},
      {&as_admin, "ROOT", 400},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The counter gives each case its own address, person0 to person6, so none of them turns into
    // a re-invitation of an earlier one.
    auto r = invite(*c.as, "person" + std::to_string(n++) + "@acme.test", c.role);
    EXPECT_EQ(r.status, c.status) << c.role << " " << r.body;
  }
  // Written out by hand because `invite` takes the role as a string and could not send a number.
  Json numeric = {
      {"workspaceId", owner.workspace_id}, {"name", "N"}, {"email", "n@acme.test"}, {"role", 3}};
  EXPECT_EQ(api.post("/api/team", numeric).status, 400);
  EXPECT_EQ(invite(api, "", "AGENT").json()["error"], "Name and email are required");
  EXPECT_EQ(invite(api, "not-an-email", "AGENT").status, 400);

  std::string owner_member =
      db().scalar_text("SELECT id FROM workspace_members WHERE user_id = ?1", owner.user_id)
          .value();
  auto remove_as = [&](TestClient& as, const std::string& id) {
    return as.del("/api/team?id=" + id + "&workspaceId=" + owner.workspace_id);
  };
  // An administrator neither removes nor demotes an owner.
  EXPECT_EQ(remove_as(as_admin, owner_member).status, 403);
  // Inviting a present member changes their role, so this request would be a demotion and must
  // meet the same barrier as a removal.
  EXPECT_EQ(invite(as_admin, "owner@acme.test", "ADMIN").status, 403);
  // The last owner stays, whoever asks.
  auto last = remove_as(api, owner_member);
  EXPECT_EQ(last.status, 403);
  EXPECT_NE(last.json()["error"].get<std::string>().find("last owner"), std::string::npos);
  // An owner cannot get round the rule by demoting themselves through an invitation either.
  EXPECT_EQ(invite(api, "owner@acme.test", "AGENT").status, 403);
  EXPECT_EQ(members_with("owner@acme.test"), 1);

  // With a second owner, one of them may go.
  TestTenant second = add_member(db(), settings, owner, "second@acme.test", "OWNER");
  EXPECT_EQ(remove_as(api, owner_member).status, 200);
  EXPECT_EQ(members_with("owner@acme.test"), 0);

  // Unknown ids and missing ids.
  TestClient as_second = client();
  sign_in(as_second, second);
  // Removing an id that does not exist counts as done, so repeating a removal is harmless.
  EXPECT_EQ(remove_as(as_second, "mem_does_not_exist").json()["success"], true);
  EXPECT_EQ(as_second.del("/api/team?workspaceId=" + owner.workspace_id).json()["error"],
            "Missing member ID");
}

// The refusals are followed by a look at the database, because a 403 alone does not show that
// nothing was written.
TEST_F(TeamRoutes, AgentsAreRefusedEveryAdministratorOperation) {
  TestTenant agent = add_member(db(), settings, owner, "agent@acme.test", "AGENT");
  std::string owner_member =
      db().scalar_text("SELECT id FROM workspace_members WHERE user_id = ?1", owner.user_id)
          .value();
  TestClient as_agent = client();
  sign_in(as_agent, agent);
  const std::string ws = owner.workspace_id;

  // The calls run in the order written, as elements of a braced list do, and their answers are
  // checked together: same status, same code.
  std::vector<TestResponse> refused = {
      invite(as_agent, "friend@acme.test", "AGENT"),
      as_agent.del("/api/team?id=" + owner_member + "&workspaceId=" + ws),
      as_agent.get("/api/workspaces/token?workspaceId=" + ws),
      as_agent.post("/api/workspaces/token", {{"workspaceId", ws}}),
  };
  for (const auto& r : refused) {
    EXPECT_EQ(r.status, 403) << r.body;
    EXPECT_EQ(r.json()["code"], "RLS_VIOLATION");
  }
  // Creating a workspace names no existing one, so it is refused by a rule of its own with its own
  // sentence.
  auto create = as_agent.post("/api/workspaces", {{"name", "Side Project"}});
  EXPECT_EQ(create.status, 403);
  EXPECT_EQ(create.json()["error"], "Forbidden: Agents cannot provision new workspaces.");

  EXPECT_EQ(members_with("friend@acme.test"), 0);
  EXPECT_EQ(members_with("owner@acme.test"), 1);
  // Reading the token also issues one when there is none yet, so a refused read must leave the
  // column empty.
  EXPECT_FALSE(db().scalar_text("SELECT api_key FROM workspaces WHERE id = ?1", ws));
  // Reading the team is an ordinary tenant operation.
  EXPECT_EQ(as_agent.get("/api/team?workspaceId=" + ws).status, 200);
  // And nobody outside the workspace reads it.
  TestTenant stranger = make_tenant(db(), settings, "stranger@other.test", "Other");
  TestClient as_stranger = client();
  sign_in(as_stranger, stranger);
  EXPECT_EQ(as_stranger.get("/api/team?workspaceId=" + ws).status, 403);
  // Without a session the answer is 403 as well, the same as for a signed-in stranger.
  EXPECT_EQ(client().get("/api/team?workspaceId=" + ws).status, 403);
}

// The page is served for any text in the token's place, as "some.token" is no genuine one; the
// token is judged by the API routes.
TEST_F(TeamRoutes, InvitationPageIsServedSelfContained) {
  auto page = client().get("/invite/some.token");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  // The token is part of the page's address, so a referrer header would hand it on to whatever the
  // page links to.
  EXPECT_EQ(page.header("referrer-policy"), "no-referrer");
  std::string csp = page.header("content-security-policy");
  EXPECT_NE(csp.find("script-src 'nonce-"), std::string::npos);
  // Skips the 7 characters of `'nonce-` and takes the 32 that follow. The search below includes
  // the closing quote, so a nonce of another length would not match.
  std::string nonce = csp.substr(csp.find("'nonce-") + 7, 32);
  EXPECT_NE(page.body.find("<script nonce=\"" + nonce + "\">"), std::string::npos);
  for (const char* text : {"Workspace Invitation", "Accept Invitation &amp; Join Workspace",
                           "/api/team/accept-invite", "Return to Sign In"}) {
    EXPECT_NE(page.body.find(text), std::string::npos) << text;
  }
  // Together with the nonce this shows that the script is inline, so nothing has to be fetched
  // from elsewhere.
  EXPECT_EQ(page.body.find("<script src"), std::string::npos);
}

}  // namespace
}  // namespace vornic::testing
