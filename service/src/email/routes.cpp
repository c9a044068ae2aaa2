/*
 * Lets the administrator list the stored templates, save one and send a test message. Each handler
 * checks the session before anything else, and the two template handlers then run the governance
 * bootstrap before they query the table. Refusals are thrown as typed errors for the dispatcher's
 * error boundary to answer, while a failed template query is logged and answered here with 500. A
 * save reads its row back, so the answer shows what the store now holds.
 */
#include "email/routes.h"

#include "auth/admin_token.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "core/time.h"
#include "email/email.h"
#include "http/json_response.h"
#include "store/bootstrap.h"
#include "store/db.h"

namespace vornic::email {

namespace {

// The column order is bound to the indexes 0 to 8 read in get_templates. The id breaks ties
// between equal times, which keeps the list order stable.
constexpr std::string_view kListTemplates =
    "SELECT id, name, event, category, subject, body, variables, is_enabled, updated_at "
    "FROM system_email_templates ORDER BY updated_at DESC, id";
constexpr std::string_view kTemplateExists = "SELECT 1 FROM system_email_templates WHERE id = ?1";
// Each text travels as a flag and a value, so an absent field keeps the stored text while an empty
// string replaces it. The enabled flag and the time are written on every save.
constexpr std::string_view kUpdateTemplate =
    "UPDATE system_email_templates SET subject = CASE WHEN ?2 THEN ?3 ELSE subject END, "
    "body = CASE WHEN ?4 THEN ?5 ELSE body END, is_enabled = ?6, updated_at = ?7 WHERE id = ?1";
constexpr std::string_view kSavedTemplate =
    "SELECT id, subject, body, is_enabled, updated_at FROM system_email_templates WHERE id = ?1";

constexpr size_t kMaxSubjectChars = 300;
constexpr size_t kMaxBodyChars = 50000;
constexpr size_t kMaxIdChars = 100;

// Administrator session only; refused before anything is read.
void require_administrator(http::Context& context) {
  if (!auth::read_admin_session(context.request, context.settings, context.now_seconds())) {
    throw Unauthorized("Unauthorized: Admin session required.");
  }
}

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. "é" is C3
// A9: C3 is counted, A9 masks to 80 and is not, giving 1.
size_t chars(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// A text field that may be absent; any other type is refused.
std::optional<std::string> optional_text(const Json& body, const char* key, size_t max,
                                         const std::string& sentence) {
  // Null counts as absent, so sending it leaves the column unchanged.
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  // The type test has to come first, because get_ref throws on a value that is not a string.
  if (!it->is_string() || chars(it->get_ref<const std::string&>()) > max) {
    throw BadRequest(sentence);
  }
  return it->get<std::string>();
}

// Takes true, false and the integers 0 and 1; 2, 1.0 and "true" are refused. Null counts as
// absent.
std::optional<bool> optional_flag(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number_integer() && (it->get<int64_t>() == 0 || it->get<int64_t>() == 1)) {
    return it->get<int64_t>() == 1;
  }
  throw BadRequest("The enabled flag must be true or false.");
}

}  // namespace

http::Response get_templates(http::Context& context) {
  require_administrator(context);
  store::bootstrap_system_governance(context.db);
  try {
    Json templates = Json::array();
    context.db.each(kListTemplates, [&](const store::Row& r) {
      // The stored text may parse to something other than an array; the is_array test below then
      // answers with an empty one.
      Json variables = parse_stored_json(r.text(6), Json::array());
      templates.push_back(
          Json{{"id", r.text(0)},
               {"name", r.text(1)},
               {"event", r.text(2)},
               {"category", r.text(3)},
               {"subject", r.text(4)},
               {"body", r.text(5)},
               {"variables", variables.is_array() ? variables : Json::array()},
               {"enabled", r.boolean(7)},
               {"updatedAt", r.is_null(8) ? Json(nullptr) : Json(iso_from_seconds(r.integer(8)))}});
    });
    return http::ok({{"templates", templates}});
  } catch (const std::exception& e) {
    log::error(std::string("[Email Templates Fetch Error]: ") + e.what());
    return http::failure(500, e.what());
  }
}

http::Response post_template(http::Context& context) {
  require_administrator(context);
  store::bootstrap_system_governance(context.db);
  const Json& body = context.body();
  std::string id = json_trimmed(body, "id");
  if (id.empty()) throw BadRequest("Template ID is required.");
  // An over-long id gets the same answer as an unknown one, without a query.
  if (chars(id) > kMaxIdChars) throw NotFound("Template '" + id + "' not found in database.");
  auto subject = optional_text(body, "subject", kMaxSubjectChars,
                               "The subject must be text of at most 300 characters.");
  auto html_body = optional_text(body, "body", kMaxBodyChars,
                                 "The body must be text of at most 50000 characters.");
  // A save that names neither flag switches the template on.
  std::optional<bool> enabled = optional_flag(body, "enabled");
  // The second name is read only when the first is absent or null, so `enabled` false with
  // `isEnabled` true saves false.
  if (!enabled) enabled = optional_flag(body, "isEnabled");
  bool is_enabled = enabled.value_or(true);

  try {
    // An UPDATE that matches no row is not an error in SQL, so the row is looked up first to
    // answer 404.
    if (!context.db.scalar_int(kTemplateExists, id)) {
      throw NotFound("Template '" + id + "' not found in database.");
    }
    int64_t now = context.now_seconds();
    context.db.execute(kUpdateTemplate, id, subject.has_value(), subject, html_body.has_value(),
                       html_body, is_enabled, now);
    Json saved;
    context.db.first(
        kSavedTemplate,
        [&](const store::Row& r) {
          saved = Json{{"id", r.text(0)},
                       {"subject", r.text(1)},
                       {"body", r.text(2)},
                       {"enabled", r.boolean(3)},
                       {"updatedAt", iso_from_seconds(r.integer(4))}};
          return true;
        },
        id);
    return http::ok(
        {{"message", "Template '" + id + "' updated successfully."}, {"template", saved}});
  } catch (const ApiError&) {
    // Passed on so that the NotFound above reaches the dispatcher with its own status.
    throw;
  } catch (const std::exception& e) {
    log::error(std::string("[Email Template Update Error]: ") + e.what());
    std::string what = e.what();
    return http::failure(500, what.empty() ? "Failed to update email template" : what);
  }
}

http::Response post_send_test(http::Context& context) {
  require_administrator(context);
  const Json& body = context.body();
  OutgoingEmail email;
  email.to = json_trimmed(body, "to");
  email.subject = json_trimmed(body, "subject");
  email.html = json_string(body, "html").value_or("");
  if (email.to.empty() || email.subject.empty() || email.html.empty()) {
    throw BadRequest("Recipient email ('to'), 'subject', and 'html' are required.");
  }
  email.from = json_trimmed(body, "from");
  email.api_key = json_trimmed(body, "apiKey");
  email.display_name = "Vornic Platform";

  EmailSendResult result = send_email(context.settings, context.http, email);
  if (result.success) {
    return http::ok({{"id", result.id},
                     {"message", "Test email dispatched to " + email.to + " successfully."}});
  }
  // Status 0 is treated as having no provider reply to relay, so only the error text is answered.
  if (result.status == 0) {
    return http::failure(
        500, result.error.empty() ? "Internal error sending test email." : result.error);
  }
  // Parsing without exceptions yields a discarded value for a reply that is not JSON; the raw text
  // then serves as the details.
  Json details = Json::parse(result.response_body, nullptr, false);
  if (details.is_discarded()) details = result.response_body;
  std::string message =
      json_string(details.is_object() ? details : Json::object(), "message")
          .value_or("Resend API returned status " + std::to_string(result.status));
  Json answer = {{"success", false}, {"error", message}, {"details", details}};
  // Any 4xx from the provider becomes 400 and everything else 500: 422 gives 400, 503 gives 500.
  return http::json_response(answer, result.status >= 400 && result.status < 500 ? 400 : 500);
}

}  // namespace vornic::email
