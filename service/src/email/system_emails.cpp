// The two e-mails the service sends itself, from their templates or the built-in fall-backs.
#include "core/settings.h"
#include "core/text.h"
#include "email/email.h"
#include "email/page.h"

namespace vornic::email {

namespace {

// The page and card of the layout with a label, heading, paragraph, button and closing note.
// `paragraph_html` is markup made here from escaped values; the rest is escaped below.
std::string builtin_page(std::string_view title, std::string_view label, std::string_view heading,
                         std::string_view paragraph_html, std::string_view button_html,
                         std::string_view url, std::string_view note) {
  std::string inner = label_and_heading(label, heading);
  inner += "<p style=\"margin:0 0 24px;line-height:1.6;color:#334155;font-size:14px\">";
  // Appended as it is, because the callers' <br> and <strong> tags must survive; escaping here
  // would show them as text.
  inner.append(paragraph_html);
  inner += "</p>";
  // The link sits inside a quoted attribute, so a quote or ampersand in it has to be escaped.
  inner += "<div style=\"text-align:center;margin:0 0 24px\"><a href=\"" + html_escape(url) +
           "\" style=\"display:inline-block;background-color:#0f172a;color:#ffffff;"
           "font-size:14px;font-weight:700;padding:14px 28px;border-radius:10px;"
           "text-decoration:none\">";
  // The button text is markup as well, which is why the invitation passes `&amp;` in its label.
  // Both callers pass literals.
  inner.append(button_html);
  inner += "</a></div>";
  inner +=
      "<p style=\"margin:0;padding-top:16px;border-top:1px solid #e2e8f0;font-size:12px;"
      "color:#94a3b8\">" +
      html_escape(note) + "</p>";
  return card_page(title, inner);
}

// Success stays true so that mail switched off by policy does not look like a failed send. The
// suppressed flag tells the two apart, and the id is a fixed marker, since nothing was dispatched.
EmailSendResult suppressed_result() {
  EmailSendResult result;
  result.success = true;
  result.suppressed = true;
  result.id = "disabled_by_policy";
  return result;
}

// Picks one of three outcomes for an event: a suppressed template sends nothing, a rendered one
// supplies the subject and HTML, and otherwise the built-in message goes out.
EmailSendResult send_rendered_or_builtin(store::Db& db, const Settings& settings,
                                         const HttpClient& http, std::string_view event,
                                         const std::map<std::string, std::string>& values,
                                         const OutgoingEmail& builtin) {
  RenderedEmail rendered = render_system_email(db, settings, event, values);
  // Tested before the fall-back below: a suppressed result that is also not rendered would
  // otherwise be sent as the built-in message.
  if (rendered.suppressed()) return suppressed_result();
  if (!rendered.rendered()) return send_email(settings, http, builtin);
  OutgoingEmail email;
  // The recipient comes from the built-in message, so callers must fill it in even when a template
  // replaces the text.
  email.to = builtin.to;
  email.subject = rendered.subject;
  email.html = rendered.html;
  return send_email(settings, http, email);
}

}  // namespace

OutgoingEmail builtin_team_invite_email(const Settings& settings, const TeamInviteEmail& invite) {
  OutgoingEmail email;
  email.to = invite.to;
  // The subject is plain text, so the workspace name goes in unescaped; in the paragraph below the
  // same name is escaped.
  email.subject = "You've been invited to join " + invite.workspace_name + " on Vornic";
  // Each value is escaped at this point, because builtin_page appends the finished paragraph
  // without escaping it. A value added here needs the same treatment.
  std::string paragraph = "Hello " + html_escape(invite.invitee_name) + ",<br><br>" +
                          html_escape(invite.inviter_name) +
                          " has invited you to collaborate as <strong>" + html_escape(invite.role) +
                          "</strong> on <strong>" + html_escape(invite.workspace_name) +
                          "</strong> for Arattai Business communication.";
  // The 7 days in the note are fixed text, repeated as `expires_in` in send_team_invite_email.
  // Change both together, or the built-in and the templated invitation will disagree.
  email.html = builtin_page(email.subject, "Team Invitation", "Join " + invite.workspace_name,
                            paragraph, "Accept Invitation &amp; Join Workspace", invite.invite_url,
                            "This invitation link expires in 7 days. If you did not expect this "
                            "invitation, you can safely ignore this email.");
  return email;
}

OutgoingEmail builtin_password_reset_email(const Settings& settings,
                                           const PasswordResetEmail& reset) {
  OutgoingEmail email;
  email.to = reset.to;
  email.subject = "Reset your Vornic account password";
  // Only the user's name is variable here, and it is escaped before it joins the markup.
  std::string paragraph = "Hello " + html_escape(reset.user_name) +
                          ",<br><br>We received a request to reset your Vornic account password. "
                          "Click the link below to choose a new password:";
  // The lifetime comes from the caller, unlike the invitation's: an expires_minutes of 30 reads
  // "expire in 30 minutes".
  email.html = builtin_page(email.subject, "Security Verification", "Password Reset Request",
                            paragraph, "Reset Account Password", reset.reset_url,
                            "This link will expire in " + std::to_string(reset.expires_minutes) +
                                " minutes. If you did not make this request, you can safely "
                                "ignore this email; your password will remain unchanged.");
  return email;
}

EmailSendResult send_team_invite_email(store::Db& db, const Settings& settings,
                                       const HttpClient& http, const TeamInviteEmail& invite) {
  // The keys are the names under which the values are offered to the template renderer, so
  // renaming one affects stored templates that use it. The values are passed as received, without
  // the escaping done for the built-in paragraph.
  std::map<std::string, std::string> values = {
      {"invitee_name", invite.invitee_name},     {"inviter_name", invite.inviter_name},
      {"workspace_name", invite.workspace_name}, {"role", invite.role},
      {"invite_url", invite.invite_url},         {"expires_in", "7 days"}};
  return send_rendered_or_builtin(db, settings, http, kTeamInviteEvent, values,
                                  builtin_team_invite_email(settings, invite));
}

EmailSendResult send_password_reset_email(store::Db& db, const Settings& settings,
                                          const HttpClient& http, const PasswordResetEmail& reset) {
  // The minutes are passed as a bare number, "30" for example, so a template has to supply the
  // unit itself; the invitation's `expires_in` already contains it.
  std::map<std::string, std::string> values = {
      {"user_name", reset.user_name},
      {"reset_url", reset.reset_url},
      {"expires_minutes", std::to_string(reset.expires_minutes)}};
  return send_rendered_or_builtin(db, settings, http, kPasswordResetEvent, values,
                                  builtin_password_reset_email(settings, reset));
}

}  // namespace vornic::email
