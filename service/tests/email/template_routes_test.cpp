// The administrator's e-mail routes: listing and editing templates, sending test e-mails.
#include <gtest/gtest.h>

#include "auth/admin_token.h"
#include "core/settings.h"
#include "support/fake_peer.h"
#include "support/service_fixture.h"
#include "support/tenant_factory.h"

namespace vornic::testing {
namespace {

// Drives the template and test e-mail routes over HTTP as a signed-in administrator, with a
// FakePeer answering for the e-mail API. SetUp signs the session itself, using the fixture's
// settings and clock, so no login route is involved. Tests judge an outcome in three places: the
// route's answer, the template rows in the store and the requests the peer recorded. A test that
// changes the settings has to restart the service and sign in again.
class EmailAdministration : public ServiceFixture {
 protected:
  void configure(Settings& s) override {
    s.resend_api_url = resend.origin();
    s.resend_api_key = "re_test_key";
    s.resend_sender_email = "ops@vornic.test";
    resend.on("POST", "/emails", 200, Json{{"id", "msg_42"}});
  }
  // The base SetUp has to come first, because the client, settings and clock used below belong to
  // the base fixture. The token must be signed with the key the service derives from the same
  // settings, or each request would be refused.
  void SetUp() override {
    ServiceFixture::SetUp();
    admin = client();
    admin.set_cookie(std::string(auth::kAdminCookie),
                     auth::sign_admin_session("root@vornic.test", keys::admin_session(settings),
                                              clock.now_seconds()));
  }
  FakePeer resend;
  // Holds an empty address only until SetUp assigns a working client.
  TestClient admin{""};
};

TEST_F(EmailAdministration, EveryRouteNeedsTheAdministratorSession) {
  TestTenant owner = make_tenant(db(), settings, "owner@acme.test");
  TestClient tenant = client();
  sign_in(tenant, owner);
  TestClient expired = client();
  // The signature is right and only the time is wrong: signed two session lengths ago, the token
  // ran out one full length ago.
  expired.set_cookie(
      std::string(auth::kAdminCookie),
      auth::sign_admin_session("root@vornic.test", keys::admin_session(settings),
                               clock.now_seconds() - 2 * auth::kAdminSessionSeconds));
  Json refusal = {{"success", false}, {"error", "Unauthorized: Admin session required."}};
  // The three callers have no administrator session for different reasons: this test never signs
  // api in, tenant has a tenant's session, and the third session has expired.
  for (TestClient* c : {&api, &tenant, &expired}) {
    EXPECT_EQ(c->get("/api/admin/email/templates").json(), refusal);
    // The id belongs to an existing template, so the 401 cannot be put down to an unknown one.
    EXPECT_EQ(c->post("/api/admin/email/templates", {{"id", "tmpl_password_reset"}}).status, 401);
    auto r =
        c->post("/api/admin/email/send-test", {{"to", "a@b.co"}, {"subject", "s"}, {"html", "h"}});
    EXPECT_EQ(r.json(), refusal);
  }
  // Refused calls must leave no trace, neither a message at the peer nor a change in the three
  // enabled templates.
  EXPECT_TRUE(resend.requests().empty());
  EXPECT_EQ(db().scalar_int("SELECT COUNT(*) FROM system_email_templates WHERE is_enabled = 1"), 3);
}

TEST_F(EmailAdministration, ListsTemplatesNewestFirst) {
  db().execute("DELETE FROM system_email_templates");  // the governance bootstrap seeds them again
  // This read has to come before the updates below: it brings the deleted rows back, and without
  // them the updates would change nothing.
  auto r = admin.get("/api/admin/email/templates");
  ASSERT_EQ(r.status, 200);
  // Moves one row ten seconds ahead, so its place at the top follows from the time and not from
  // the order of insertion.
  db().execute(
      "UPDATE system_email_templates SET updated_at = updated_at + 10 WHERE id = "
      "'tmpl_kyc_status'");
  // A stored variable list that cannot be parsed must be shown as an empty list, not make the
  // whole listing fail.
  db().execute(
      "UPDATE system_email_templates SET variables = 'not json' WHERE id = "
      "'tmpl_user_invite'");
  Json templates = admin.get("/api/admin/email/templates").json()["templates"];
  ASSERT_EQ(templates.size(), 3u);
  EXPECT_EQ(templates[0]["id"], "tmpl_kyc_status");
  Json reset;
  // Looks the rows up by id, since the test fixes the position of the first row only.
  for (const auto& t : templates) {
    if (t["id"] == "tmpl_password_reset") reset = t;
    if (t["id"] == "tmpl_user_invite") EXPECT_EQ(t["variables"], Json::array());
  }
  EXPECT_EQ(reset["name"], "Password Reset & Security Code");
  EXPECT_EQ(reset["event"], "auth.password_reset");
  EXPECT_EQ(reset["category"], "auth");
  EXPECT_EQ(reset["subject"], "Reset your Vornic account password");
  EXPECT_EQ(reset["variables"], (Json{"user_name", "reset_url", "expires_minutes"}));
  EXPECT_EQ(reset["enabled"], true);
  // Times are stored in whole seconds, so the fraction is zero.
  EXPECT_TRUE(reset["updatedAt"].get<std::string>().ends_with(".000Z"));
}

TEST_F(EmailAdministration, SavesSubjectBodyAndTheEnabledFlag) {
  // Fields left out of a save keep their stored value: the subject is not sent and must come back
  // unchanged.
  auto r = admin.post("/api/admin/email/templates",
                      {{"id", "tmpl_password_reset"}, {"enabled", false}, {"body", "New *body*"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["message"], "Template 'tmpl_password_reset' updated successfully.");
  EXPECT_EQ(r.json()["template"]["enabled"], false);
  EXPECT_EQ(r.json()["template"]["body"], "New *body*");
  EXPECT_EQ(r.json()["template"]["subject"], "Reset your Vornic account password");

  // Moves the clock on so that the new update time can be told from that of the first save.
  clock.advance_seconds(60);
  r = admin.post("/api/admin/email/templates", {{"id", "tmpl_password_reset"}, {"subject", "Hi"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["template"]["enabled"], true);  // a save without a flag switches it on
  EXPECT_EQ(r.json()["template"]["body"], "New *body*");
  EXPECT_EQ(r.json()["template"]["updatedAt"], iso_from_seconds(clock.now_seconds()));
  // The flag is accepted under this second name as well.
  r = admin.post("/api/admin/email/templates",
                 {{"id", "tmpl_password_reset"}, {"isEnabled", false}});
  EXPECT_EQ(r.json()["template"]["enabled"], false);
  // Name, event and category must have survived the three saves.
  EXPECT_EQ(db().scalar_text("SELECT name || '|' || event || '|' || category FROM "
                             "system_email_templates WHERE id = 'tmpl_password_reset'"),
            "Password Reset & Security Code|auth.password_reset|auth");

  // An id of spaces counts as missing, while an unknown id is a 404. The long body is one
  // character over the limit of 50000. A subject of the wrong type gets the same message as one
  // that is too long.
  struct Case {
    Json body;
    int status;
    std::string error;
  } cases[] = {
      {Json::object(), 400, "Template ID is required."},
      {{{"id", "  "}}, 400, "Template ID is required."},
      {{{"id", "tmpl_nope"}}, 404, "Template 'tmpl_nope' not found in database."},
      {{{"id", "tmpl_password_reset"}, {"subject", 3}},
       400,
       "The subject must be text of at most 300 characters."},
      {{{"id", "tmpl_password_reset"}, {"body", std::string(50001, 'b')}},
       400,
       "The body must be text of at most 50000 characters."},
      {{{"id", "tmpl_password_reset"}, {"enabled", "yes"}},
       400,
       "The enabled flag must be true or false."},
  };
  for (const auto& c : cases) {
    auto answer = admin.post("/api/admin/email/templates", c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.json()["error"], c.error) << c.body;
  }
}

TEST_F(EmailAdministration, SendsTestEmails) {
  // Outer spaces are removed from the recipient and the subject, as both the message and the
  // posted request show.
  auto r = admin.post(
      "/api/admin/email/send-test",
      {{"to", " qa@acme.test "}, {"subject", " [TEST PREVIEW] Hi "}, {"html", "<p>x</p>"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), (Json{{"success", true},
                            {"id", "msg_42"},
                            {"message", "Test email dispatched to qa@acme.test successfully."}}));
  // A sender and a key given in the request replace the configured ones for this message.
  r = admin.post("/api/admin/email/send-test", {{"to", "qa@acme.test"},
                                                {"subject", "Hi"},
                                                {"html", "<p>x</p>"},
                                                {"from", "tests@acme.test"},
                                                {"apiKey", "re_other"}});
  ASSERT_EQ(r.status, 200);
  auto sent = resend.requests("POST", "/emails");
  ASSERT_EQ(sent.size(), 2u);
  // A bare sender address gets the name "Vornic Platform" on this route, not the "Vornic Billing"
  // that send_email adds when no sender is given.
  EXPECT_EQ(sent[0].json()["from"], "Vornic Platform <ops@vornic.test>");
  EXPECT_EQ(sent[0].json()["subject"], "[TEST PREVIEW] Hi");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer re_test_key");
  EXPECT_EQ(sent[1].json()["from"], "Vornic Platform <tests@acme.test>");
  EXPECT_EQ(sent[1].header("authorization"), "Bearer re_other");

  // Nothing at all, a missing html and a subject that is a number all get the same refusal.
  for (Json body : {Json::object(), Json{{"to", "a@b.co"}, {"subject", "s"}},
                    Json{{"to", "a@b.co"}, {"subject", 1}, {"html", "h"}}}) {
    auto answer = admin.post("/api/admin/email/send-test", body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(answer.json()["error"],
              "Recipient email ('to'), 'subject', and 'html' are required.");
  }
}

TEST_F(EmailAdministration, ReportsTheApiFailures) {
  Json body = {{"to", "qa@acme.test"}, {"subject", "Hi"}, {"html", "<p>x</p>"}};
  // The API's whole answer must be passed on as details, not just its message.
  Json details = {{"statusCode", 422}, {"name", "validation_error"}, {"message", "Bad from"}};
  resend.on("POST", "/emails", 422, details);
  auto r = admin.post("/api/admin/email/send-test", body);
  // The API's 422 reaches the administrator as a 400, while its 502 below becomes a 500.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json(), (Json{{"success", false}, {"error", "Bad from"}, {"details", details}}));

  resend.on("POST", "/emails", 502, Json{{"oops", true}});
  r = admin.post("/api/admin/email/send-test", body);
  EXPECT_EQ(r.status, 500);
  // The answer has no message member, so the error text is built from the status.
  EXPECT_EQ(r.json()["error"], "Resend API returned status 502");
  EXPECT_EQ(r.json()["details"], (Json{{"oops", true}}));

  // The service is restarted to run with the emptied key. The client is then created again and
  // given a new cookie, as in SetUp.
  settings.resend_api_key.clear();
  restart();
  admin = client();
  admin.set_cookie(std::string(auth::kAdminCookie),
                   auth::sign_admin_session("root@vornic.test", keys::admin_session(settings),
                                            clock.now_seconds()));
  r = admin.post("/api/admin/email/send-test", body);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.json()["error"], "RESEND_API_KEY is not configured: no e-mail was sent.");
  // The two requests are those of the failures above; the send without a key added none.
  EXPECT_EQ(resend.requests().size(), 2u);
}

}  // namespace
}  // namespace vornic::testing
