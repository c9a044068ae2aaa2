#pragma once
// The service's own transactional e-mails (team invitations, password resets): editable
// templates in `system_email_templates` rendered into one HTML layout, built-in fall-backs when a
// template is missing, and delivery through the e-mail API at RESEND_API_URL + "/emails".
#include <map>
#include <string>
#include <string_view>

namespace vornic {
struct Settings;
class HttpClient;
namespace store {
class Db;
}
}  // namespace vornic

namespace vornic::email {

struct OutgoingEmail {
  std::string to;
  std::string subject;
  std::string html;
  // The sender; empty: RESEND_SENDER_EMAIL. A sender without "<" gets the display name below.
  std::string from;
  // The display name given to a bare sender address.
  std::string display_name = "Vornic Billing";
  // The delivery API key; empty: RESEND_API_KEY.
  std::string api_key;
};

struct EmailSendResult {
  bool success = false;
  std::string id;     // the delivery API's message id; "disabled_by_policy" when suppressed
  std::string error;  // on failure, a sentence fit for the log and for administrators
  // The template of the event is switched off: nothing was sent although `success` is true.
  bool suppressed = false;
  long status = 0;            // the delivery API's HTTP status; 0 when it was not reached
  std::string response_body;  // the delivery API's answer, as received
  bool sent() const { return success && !suppressed; }
};

// Delivers one e-mail. Never throws. A missing API key, sender or API address is a failure
// and nothing is sent.
EmailSendResult send_email(const Settings& settings, const HttpClient& http,
                           const OutgoingEmail& email);

struct RenderedEmail {
  enum class Outcome {
    kNoTemplate,  // no row for the event, or it could not be read: use the built-in e-mail
    kSuppressed,  // the template is switched off: send nothing
    kRendered,
  };
  Outcome outcome = Outcome::kNoTemplate;
  std::string subject;  // plain text
  std::string html;     // a whole HTML document
  bool rendered() const { return outcome == Outcome::kRendered; }
  bool suppressed() const { return outcome == Outcome::kSuppressed; }
};

// Renders the stored template whose `event` is `event` ("auth.password_reset") with `values`
// for its {{name}} placeholders. Values are HTML-escaped and substituted in one pass, so a value
// never adds markup or placeholders of its own; placeholders without a value stay as written.
// Never throws.
RenderedEmail render_system_email(store::Db& db, const Settings& settings, std::string_view event,
                                  const std::map<std::string, std::string>& values);

// The light markup of template bodies as HTML: **strong**, *em*, "> " blockquote lines,
// paragraphs at blank lines and <br> at single line breaks. Exposed for tests and previews.
std::string markup_to_html(std::string_view body);
// The fixed layout around a rendered body. `label` is shown upper-cased above the heading.
std::string layout_html(const Settings& settings, std::string_view subject, std::string_view label,
                        std::string_view body_html);

struct TeamInviteEmail {
  std::string to;
  std::string invitee_name;
  std::string inviter_name;
  std::string workspace_name;
  std::string role;
  std::string invite_url;
};
inline constexpr std::string_view kTeamInviteEvent = "team.invite_created";

struct PasswordResetEmail {
  std::string to;
  std::string user_name;
  std::string reset_url;
  int expires_minutes = 60;
};
inline constexpr std::string_view kPasswordResetEvent = "auth.password_reset";

// Template, else the built-in e-mail; a switched-off template answers success with id
// "disabled_by_policy" and `suppressed` set. Never throws.
EmailSendResult send_team_invite_email(store::Db& db, const Settings& settings,
                                       const HttpClient& http, const TeamInviteEmail& email);
EmailSendResult send_password_reset_email(store::Db& db, const Settings& settings,
                                          const HttpClient& http, const PasswordResetEmail& email);

// The built-in e-mails used when no template row exists.
OutgoingEmail builtin_team_invite_email(const Settings& settings, const TeamInviteEmail& email);
OutgoingEmail builtin_password_reset_email(const Settings& settings,
                                           const PasswordResetEmail& email);

}  // namespace vornic::email
