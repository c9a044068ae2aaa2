// Delivery of one e-mail through the e-mail API (POST <RESEND_API_URL>/emails).
#include "core/http_client.h"
#include "core/json.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "email/email.h"

namespace vornic::email {

namespace {

// Logs the sentence and returns it as a failure. The status keeps its default of 0, as no HTTP
// status is recorded on this path.
EmailSendResult refused(std::string sentence) {
  log::error("[Email Exception]: " + sentence);
  EmailSendResult result;
  result.error = std::move(sentence);
  return result;
}

std::string sender_header(std::string_view from, std::string_view display_name) {
  // A sender that already contains "<" carries its own display name and is used unchanged.
  if (from.find('<') != std::string_view::npos) return std::string(from);
  return std::string(display_name) + " <" + std::string(from) + ">";
}

}  // namespace

EmailSendResult send_email(const Settings& settings, const HttpClient& http,
                           const OutgoingEmail& email) {
  try {
    // The choice between the e-mail's own key and the configured one is made before trimming, so
    // an own key of blanks alone is not replaced by the setting but refused below. The sender
    // works the same way.
    std::string api_key(trim(email.api_key.empty() ? settings.resend_api_key : email.api_key));
    if (api_key.empty()) return refused("RESEND_API_KEY is not configured: no e-mail was sent.");
    if (settings.resend_api_url.empty()) {
      return refused("RESEND_API_URL is not configured: no e-mail was sent.");
    }
    std::string from(trim(email.from.empty() ? settings.resend_sender_email : email.from));
    if (from.empty()) {
      return refused("RESEND_SENDER_EMAIL is not configured: no e-mail was sent.");
    }
    std::string to(trim(email.to));
    if (to.empty()) return refused("The e-mail has no recipient: nothing was sent.");

    Json body = {{"from", sender_header(from, email.display_name)},
                 {"to", Json::array({to})},
                 {"subject", email.subject},
                 {"html", email.html}};
    OutboundRequest request;
    request.method = "POST";
    request.url = settings.resend_api_url + "/emails";
    request.headers = {{"Authorization", "Bearer " + api_key},
                       {"Content-Type", "application/json"}};
    request.body = dump_json(body);
    request.max_response_bytes = 1024 * 1024;
    OutboundResponse response = http.send(request);

    EmailSendResult result;
    // Without an answer there is no HTTP status or body to record, so both keep their defaults and
    // only the error is filled in.
    if (!response.answered()) {
      log::error("[Email Exception]: " + response.error);
      result.error = response.error.empty() ? "Network error" : response.error;
      return result;
    }
    result.status = response.status;
    result.response_body = response.body;
    // With exceptions switched off, a body that is not JSON parses to a discarded value. Replacing
    // anything but an object with an empty one lets the lookups below run on every answer.
    Json answer = Json::parse(response.body, nullptr, false);
    if (!answer.is_object()) answer = Json::object();
    if (response.ok()) {
      // The HTTP status alone decides success. An accepted e-mail whose answer holds no readable
      // id still succeeds, with an empty id.
      result.success = true;
      result.id = json_string(answer, "id").value_or("");
      log::info("[Email Sent] to=" + to + " subject=\"" + email.subject + "\" id=" + result.id);
      return result;
    }
    std::string message = json_string(answer, "message").value_or("");
    log::error("[Email Delivery Notice] Resend API responded with status " +
               std::to_string(response.status) + ": " + message);
    // Falls back to the status, such as "Status 500", so that a failure never has an empty error.
    result.error = message.empty() ? "Status " + std::to_string(response.status) : message;
    return result;
  } catch (const std::exception& e) {
    // Turns exceptions into an ordinary failure, which keeps the promise that this function does
    // not throw.
    return refused(e.what());
  }
}

}  // namespace vornic::email
