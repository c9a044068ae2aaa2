// Transactional e-mail: the template markup, rendering from the store, delivery to the e-mail API
// and the built-in fall-backs.
#include <gtest/gtest.h>

#include "core/http_client.h"
#include "core/settings.h"
#include "email/email.h"
#include "store/bootstrap.h"
#include "support/fake_peer.h"
#include "support/service_fixture.h"

namespace vornic::testing {
namespace {

// Tests three layers in turn: the markup converter on its own, send_email against a scripted peer
// in place of the e-mail API, and the reset and invitation senders that take their templates from
// the store. The fixture points the settings at the peer, so a test can compare the returned
// result with the request that was posted. Settings, template rows and scripted answers are
// changed before the send they should affect. Expected HTML is compared as exact text, so a change
// of inline style in the converter has to be repeated here.
constexpr std::string_view kP =
    "<p style=\"margin:0 0 16px;line-height:1.6;color:#334155;font-size:14px\">";

// Puts the inner text in unescaped, so callers pass it in its final HTML form.
std::string p(const std::string& inner) {
  return std::string(kP) + inner + "</p>";
}

TEST(EmailMarkup, TurnsTheLightMarkupIntoHtml) {
  // Holds only the opening tag; the case that uses it adds the text and the closing tag.
  const std::string quote =
      "<blockquote style=\"border-left:3px solid #d97706;margin:12px 0;padding-left:12px;"
      "color:#475569\">";
  // Emphasis does not reach across a line break, so the split pair keeps its asterisks, as does a
  // lone pair. One line break becomes a br tag, while any run of blank lines, with either line
  // ending, starts one new paragraph. A quote stays inside the paragraph of the line before it,
  // and the spaces after its marker are dropped.
  struct Case {
    const char* body;
    std::string html;
  } cases[] = {
      {"Hello", p("Hello")},
      {"a **bold** b *it* c", p("a <strong>bold</strong> b <em>it</em> c")},
      {"**a** and **b**", p("<strong>a</strong> and <strong>b</strong>")},
      {"*This link expires in 7 days.*", p("<em>This link expires in 7 days.</em>")},
      {"**split\nacross**", p("**split<br>across**")},
      {"a ** b", p("a ** b")},
      {"one\ntwo\n\nthree", p("one<br>two") + p("three")},
      {"one\r\n\r\ntwo\n\n\n\nthree", p("one") + p("two") + p("three")},
      {"Notes:\n>   keep it short", p("Notes:<br>" + quote + "keep it short</blockquote>")},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(email::markup_to_html(c.body), c.html) << c.body;
}

class EmailDelivery : public ServiceFixture {
 protected:
  // Uses the peer declared below, so it must run after this class's members are built and cannot
  // be called from the base constructor.
  void configure(Settings& s) override {
    s.resend_api_url = resend.origin();
    s.resend_api_key = "re_test_key";
    s.resend_sender_email = "noreply@vornic.test";
    s.company_name = "Vornic Labs";
    s.company_address = "1 Harbour Road, Chennai";
    resend.on("POST", "/emails", 200, Json{{"id", "msg_123"}});
  }
  // Reads settings at the time of the call, so a test can change them between two sends.
  email::EmailSendResult send(email::OutgoingEmail e) {
    return email::send_email(settings, http, e);
  }
  // Only the name varies. The link and the 60, which shows up as the lifetime in minutes, are
  // fixed so that tests can search for them.
  email::EmailSendResult send_reset(const std::string& name = "Asha") {
    return email::send_password_reset_email(
        db(), settings, http,
        {"asha@acme.test", name, "http://app.vornic.test/reset-password?token=rst_1", 60});
  }
  // Updates the row already stored for the event. If there is none, nothing is changed or added,
  // so the template must still be in the store. The enabled flag is left alone.
  void set_template(const std::string& event, const std::string& subject, const std::string& body,
                    const std::string& category = "auth") {
    db().execute(
        "UPDATE system_email_templates SET subject = ?2, body = ?3, category = ?4 "
        "WHERE event = ?1",
        event, subject, body, category);
  }
  FakePeer resend;
  // The flag lets this client reach private addresses, which the loopback peer needs if a request
  // is guarded.
  HttpClient http{true};
};

TEST_F(EmailDelivery, PostsTheMessageWithTheKeyAndSender) {
  // The spaces around the recipient must be gone from the posted message.
  auto result = send({"  asha@acme.test ", "Hi", "<p>Hi</p>"});
  EXPECT_TRUE(result.success);
  EXPECT_TRUE(result.sent());
  EXPECT_EQ(result.id, "msg_123");
  auto requests = resend.requests("POST", "/emails");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer re_test_key");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  // A sender setting that is a bare address is given the display name "Vornic Billing", and the
  // recipient is posted as a list.
  EXPECT_EQ(requests[0].json(), (Json{{"from", "Vornic Billing <noreply@vornic.test>"},
                                      {"to", {"asha@acme.test"}},
                                      {"subject", "Hi"},
                                      {"html", "<p>Hi</p>"}}));
}

TEST_F(EmailDelivery, SenderWithDisplayNameIsUsedUnchanged) {
  settings.resend_sender_email = "Acme Support <help@acme.test>";
  send({"a@acme.test", "Hi", "x"});
  // The last two values are the sender's address and display name; they win over the setting,
  // which still holds the Acme Support sender.
  email::OutgoingEmail given{"a@acme.test", "Hi", "x", "ops@acme.test", "Vornic Platform"};
  send(given);
  auto requests = resend.requests("POST", "/emails");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].json()["from"], "Acme Support <help@acme.test>");
  EXPECT_EQ(requests[1].json()["from"], "Vornic Platform <ops@acme.test>");
}

TEST_F(EmailDelivery, MissingConfigurationFailsAndSendsNothing) {
  struct Case {
    // A pointer to the member lets one loop blank a different setting in each round. It works on a
    // copy, so the other two settings stay filled and the error must name the blank one.
    std::string Settings::*field;
    const char* names;
  } cases[] = {{&Settings::resend_api_key, "RESEND_API_KEY"},
               {&Settings::resend_sender_email, "RESEND_SENDER_EMAIL"},
               {&Settings::resend_api_url, "RESEND_API_URL"}};
  for (const auto& c : cases) {
    Settings s = settings;
    s.*(c.field) = "";
    auto result = email::send_email(s, http, {"a@acme.test", "Hi", "x"});
    EXPECT_FALSE(result.success) << c.names;
    EXPECT_NE(result.error.find(c.names), std::string::npos) << result.error;
  }
  EXPECT_TRUE(resend.requests().empty());
}

TEST_F(EmailDelivery, ApiFailuresCarryItsMessageOrTheStatus) {
  // Scripting the same route again replaces the answer set up by the fixture.
  resend.on("POST", "/emails", 422, Json{{"message", "Invalid `to` field."}});
  auto result = send({"nobody", "Hi", "x"});
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "Invalid `to` field.");
  EXPECT_EQ(result.status, 422);

  // This body is plain text with no message to pick out, so the error is made from the status
  // number.
  resend.on("POST", "/emails", ScriptedAnswer{503, "upstream down", "text/plain"});
  result = send({"a@acme.test", "Hi", "x"});
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "Status 503");

  settings.resend_api_url = "http://127.0.0.1:1";  // nothing listens there
  result = send({"a@acme.test", "Hi", "x"});
  EXPECT_FALSE(result.success);
  // Status 0 means that no HTTP answer arrived, as opposed to an answer that reports an error.
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.error.empty());
}

TEST_F(EmailDelivery, ResetEmailRendersTheSeededTemplateInTheLayout) {
  auto result = send_reset("");
  ASSERT_TRUE(result.sent()) << result.error;
  Json sent = resend.requests("POST", "/emails").at(0).json();
  EXPECT_EQ(sent["subject"], "Reset your Vornic account password");
  std::string html = sent["html"];
  EXPECT_NE(html.find(p("Hello,")), std::string::npos);  // empty name: "Hello" then the comma
  EXPECT_NE(html.find(p("http://app.vornic.test/reset-password?token=rst_1")), std::string::npos);
  EXPECT_NE(html.find("<title>Reset your Vornic account password</title>"), std::string::npos);
  // The layout shows the template's category in capitals: "auth" becomes AUTH.
  EXPECT_NE(html.find(">AUTH</div>"), std::string::npos);
  // The company name and address come from the settings made in configure.
  EXPECT_NE(html.find("Vornic Labs, 1 Harbour Road, Chennai"), std::string::npos);
}

TEST_F(EmailDelivery, ValuesAreEscapedAndNeverBecomeMarkupOrPlaceholders) {
  // The template mixes known and unknown placeholders, and one sits inside bold markers, so the
  // inserted value lands where markup is processed.
  set_template("auth.password_reset", "Hi {{user_name}} {{unknown}}",
               "Hello **{{user_name}}** {{unknown}}\n> {{reset_url}}", "");
  // The name carries a tag, asterisks and a placeholder the template also uses. All three must
  // come out as text, which requires that inserted values are not scanned again for placeholders
  // or markup.
  send_reset("<b>*Eve*</b> {{reset_url}}");
  Json sent = resend.requests("POST", "/emails").at(0).json();
  // A subject is plain text, so the name is not escaped here; the same subject is escaped where it
  // becomes the page title below.
  EXPECT_EQ(sent["subject"], "Hi <b>*Eve*</b> {{reset_url}} {{unknown}}");
  std::string html = sent["html"];
  EXPECT_NE(html.find("Hello <strong>&lt;b&gt;*Eve*&lt;/b&gt; {{reset_url}}</strong> {{unknown}}"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<title>Hi &lt;b&gt;*Eve*&lt;/b&gt; {{reset_url}} {{unknown}}</title>"),
            std::string::npos);
  EXPECT_NE(html.find("padding-left:12px;color:#475569\">http://app.vornic.test/"),
            std::string::npos);
  EXPECT_NE(html.find(">VORNIC PLATFORM</div>"), std::string::npos);  // empty category
  // No raw tag from the name may be left anywhere in the page. The blockquote tag does not match
  // this search, because its name goes on after the b.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST_F(EmailDelivery, DisabledTemplateSuppressesTheEmail) {
  db().execute("UPDATE system_email_templates SET is_enabled = 0 WHERE event = ?1",
               "auth.password_reset");
  auto result = send_reset();
  // Suppression counts as success although nothing was posted. A caller that must know whether an
  // e-mail went out has to ask sent(), not success.
  EXPECT_TRUE(result.success);
  EXPECT_TRUE(result.suppressed);
  EXPECT_FALSE(result.sent());
  EXPECT_EQ(result.id, "disabled_by_policy");
  EXPECT_TRUE(resend.requests().empty());
}

TEST_F(EmailDelivery, MissingTemplatesFallBackToTheBuiltInEmails) {
  db().execute("DELETE FROM system_email_templates");
  // The ampersand shows that the built-in text escapes its values too.
  ASSERT_TRUE(send_reset("Asha & Co").sent());
  // The values are, in order, the recipient, the invited person, the inviter, the workspace, the
  // role and the link. The workspace name holds angle brackets and the link an ampersand, to test
  // escaping in text and in an attribute.
  ASSERT_TRUE(email::send_team_invite_email(db(), settings, http,
                                            {"ravi@acme.test", "Ravi", "Asha", "Acme <Store>",
                                             "AGENT", "http://app.vornic.test/invite/tok?a=1&b=2"})
                  .sent());
  auto requests = resend.requests("POST", "/emails");
  ASSERT_EQ(requests.size(), 2u);
  Json reset = requests[0].json();
  EXPECT_EQ(reset["subject"], "Reset your Vornic account password");
  std::string html = reset["html"];
  EXPECT_NE(html.find("Hello Asha &amp; Co,<br><br>We received a request"), std::string::npos);
  EXPECT_NE(html.find("Reset Account Password</a>"), std::string::npos);
  EXPECT_NE(html.find("This link will expire in 60 minutes."), std::string::npos);

  Json invite = requests[1].json();
  // As with templates, the subject keeps the raw workspace name and only the HTML is escaped.
  EXPECT_EQ(invite["subject"], "You've been invited to join Acme <Store> on Vornic");
  html = invite["html"];
  EXPECT_NE(html.find("Join Acme &lt;Store&gt;</h1>"), std::string::npos);
  EXPECT_NE(html.find("collaborate as <strong>AGENT</strong> on <strong>Acme &lt;Store&gt;"),
            std::string::npos);
  // Inside the attribute the ampersand is written as an entity, which a browser turns back into
  // the original link.
  EXPECT_NE(html.find("href=\"http://app.vornic.test/invite/tok?a=1&amp;b=2\""), std::string::npos);
  EXPECT_NE(html.find("Accept Invitation &amp; Join Workspace</a>"), std::string::npos);

  // The next governance bootstrap seeds the templates again.
  store::bootstrap_system_governance(db());
  // This is the third message of the test, hence index 2 below.
  send_reset();
  EXPECT_NE(resend.requests("POST", "/emails")
                .at(2)
                .json()["html"]
                .get<std::string>()
                .find("We received a request to reset your password."),
            std::string::npos);
}

TEST_F(EmailDelivery, InviteTemplateCarriesEveryValue) {
  ASSERT_TRUE(email::send_team_invite_email(db(), settings, http,
                                            {"ravi@acme.test", "Ravi", "Asha", "Acme", "ADMIN",
                                             "http://app.vornic.test/invite/tok"})
                  .sent());
  Json sent = resend.requests("POST", "/emails").at(0).json();
  EXPECT_EQ(sent["subject"], "You've been invited to join Acme on Vornic");
  std::string html = sent["html"];
  EXPECT_NE(html.find("Asha has invited you to collaborate on <strong>Acme</strong>"),
            std::string::npos);
  // The call passes no lifetime, so the 7 days are fixed wording. The em tag shows that the line
  // went through the markup converter.
  EXPECT_NE(html.find("<em>This invite link expires in 7 days.</em>"), std::string::npos);
  EXPECT_NE(html.find(">TEAM</div>"), std::string::npos);
}

}  // namespace
}  // namespace vornic::testing
