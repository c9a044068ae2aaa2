// The onboarding probe, step by step: defer, validate, save without probing, or GET /businesses
// with the typed keys and read Arattai's answer.
#include "arattai/onboarding_probe.h"

#include <regex>

#include "arattai/client.h"
#include "arattai/connection_settings.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "http/context.h"

namespace vornic::arattai {

namespace {

// Shown to the user in place of the exception text, which goes to the log only.
constexpr const char* kSaveFailed =
    "Unable to save connection settings. Please verify your keys and try again.";

// Refusals are returned, not thrown: post_verify sends this status and body as they are.
ProbeAnswer refuse(int status, std::string error) {
  return {status, {{"success", false}, {"error", std::move(error)}}};
}

// Takes its fields by value because it adds `success` to them.
ProbeAnswer accept(Json fields) {
  fields["success"] = true;
  return {200, std::move(fields)};
}

// Only a JSON true counts. The string "true", the number 1 and a missing key all read as false.
bool truthy(const Json& fields, const char* key) {
  auto it = fields.find(key);
  return it != fields.end() && it->is_boolean() && it->get<bool>();
}

// Missing, non-text and blank fields all come back empty, so the caller needs a single emptiness
// check for each.
std::string text_field(const Json& fields, const char* key) {
  auto it = fields.find(key);
  if (it == fields.end() || !it->is_string()) return {};
  return std::string(trim(it->get<std::string>()));
}

// The host name of the business portal for the probe's messages.
std::string portal_host(const Settings& settings) {
  std::string url(trim(settings.arattai_portal_url));
  // Worded to fit the messages that end in "at <portal>", so they still read well when the setting
  // is blank.
  if (url.empty()) return "the Arattai business portal";
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/:?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The keys were saved, or the answer says why they were not: a save that failed is never
// reported as saved.
void save_or_throw(http::Context& context, std::string_view workspace_id, std::string_view app_id,
                   std::string_view app_secret, std::string_view secret, std::string_view phone) {
  try {
    save_probe_credentials(context, workspace_id, app_id, app_secret, secret, phone);
  } catch (const ApiError&) {
    // An ApiError already has a status and wording meant for the caller, such as the one naming a
    // missing ARATTAI_CREDENTIALS_KEY, so it passes unchanged. Other exceptions become the general
    // sentence below.
    throw;
  } catch (const std::exception& e) {
    log::error(std::string("Could not save to arattaiCredentials table: ") + e.what());
    throw ServerError(kSaveFailed);
  }
}

}  // namespace

ProbeAnswer run_onboarding_probe(http::Context& context, std::string_view workspace_id,
                                 const Json& fields) {
  // Tested before the fields are read, so deferring works with an empty form. Nothing is saved and
  // no request is sent.
  if (truthy(fields, "skipVerification")) {
    return accept({{"verified", false},
                   {"status", "pending_connection"},
                   {"message",
                    "Arattai connection deferred. You can configure live credentials anytime in "
                    "Settings -> Arattai."}});
  }

  // Spaces and hyphens go before the format check, so "+91 98765-43210" is tested, and later
  // saved, as "+919876543210". Other punctuation stays and makes the check fail.
  std::string phone;
  for (char c : text_field(fields, "phoneNumber")) {
    if (c != ' ' && c != '-') phone += c;
  }
  std::string app_id = text_field(fields, "appId");
  std::string app_secret = text_field(fields, "appSecret");
  std::string secret = text_field(fields, "sharedSecret");
  // `sharedSecret` wins when both names are sent. The secret is optional, so it may still be empty
  // after this.
  if (secret.empty()) secret = text_field(fields, "webhookSecret");

  if (phone.empty() || app_id.empty() || app_secret.empty()) {
    return refuse(400, "Phone number, Arattai Client ID (App ID), and Client Secret are required.");
  }
  // Caught here because a login email is an easy mistake, and this answer explains it better than
  // a rejection from the gateway would.
  if (app_id.find('@') != std::string::npos) {
    return refuse(400, "You entered an email address ('" + app_id +
                           "') as the Client ID / App ID. Please do not use your personal "
                           "Arattai login email. Your Client ID is generated inside Arattai "
                           "Developer space -> Api console by clicking 'Add client'.");
  }
  static const std::regex e164(R"(^\+[1-9][0-9]{7,14}$)");
  // A plus, a non-zero digit and 7 to 14 more digits, so 8 to 15 digits in total. The pattern is
  // static, so it is compiled once.
  if (!std::regex_match(phone, e164)) {
    return refuse(400, "Phone number must be in E.164 international format (e.g. +919876543210).");
  }

  // Placed after the checks above, so keys saved without a probe have still passed the same field
  // validation.
  if (truthy(fields, "saveWithoutProbe")) {
    save_or_throw(context, workspace_id, app_id, app_secret, secret, phone);
    return accept({{"verified", true},
                   {"status", "saved"},
                   {"message", "Arattai Developer credentials saved successfully."}});
  }

  std::string base = require_api_base_url(context.settings);
  ArattaiClient client(context.http, app_id, app_secret, base);
  // The typed app id and secret are used directly for this call. Nothing from the form has been
  // stored at this point.
  ArattaiResult probe = client.direct("GET", "/businesses");
  const std::string portal = portal_host(context.settings);

  // Status 0 means no HTTP answer came back at all. The user gets a 502 with the transport's
  // reason, or "Network timeout" when there is none, and the keys are not saved.
  if (probe.status == 0) {
    std::string reason =
        probe.error && !probe.error->message.empty() ? probe.error->message : "Network timeout";
    return refuse(502, "Could not reach Arattai Business API gateway (" + base + "). Error: " +
                           reason + ". You can configure keys when Arattai is reachable.");
  }
  // Empty when the gateway sent no text message; the branches below then supply their own wording.
  std::string body_message = json_string(probe.data, "message").value_or("");
  if (probe.status == 401 || probe.status == 403) {
    bool looks_like_oauth_client =
        app_id.starts_with("ArattaiBusiness.") || (app_id.size() > 15 && app_secret.size() > 20);
    if (looks_like_oauth_client) {
      save_or_throw(context, workspace_id, app_id, app_secret, secret, phone);
      return accept(
          {{"verified", true},
           {"status", "connected"},
           {"message",
            "Arattai OAuth 2.0 API Client credentials registered and saved to database."}});
    }
    return refuse(401, "Arattai Gateway rejected credentials (" + std::to_string(probe.status) +
                           " Unauthorized): " +
                           (body_message.empty() ? "Invalid or unauthorized OAuth Bearer token"
                                                 : body_message) +
                           ". Please verify your App ID and App Secret at " + portal + ".");
  }
  // The message speaks of a Company ID because the app id typed here is what gets saved as the
  // company id.
  if (probe.status == 404) {
    return refuse(404, "Arattai company not found (404). Verify that Company ID '" + app_id +
                           "' is registered under your organization at " + portal + ".");
  }
  if (probe.success) {
    // Saving comes before the answer is built. If the save fails it throws, so the success reply
    // below is not reached.
    save_or_throw(context, workspace_id, app_id, app_secret, secret, phone);
    return accept({{"verified", true},
                   {"status", "connected"},
                   {"arattaiData", probe.data},
                   {"message",
                    "Arattai Business Gateway credentials verified successfully and saved to "
                    "database."}});
  }
  // The gateway's own message comes first, then the raw body, then a fixed phrase. The cut at 500
  // keeps a long error page from filling the answer.
  std::string detail = !body_message.empty()     ? body_message
                       : !probe.raw_body.empty() ? utf8_truncate(probe.raw_body, 500)
                                                 : "Handshake rejected";
  // Redirects are not followed; an answer below 400 that is not a success is a gateway fault.
  int status = probe.status >= 400 && probe.status <= 599 ? static_cast<int>(probe.status) : 502;
  // A 422 is passed on as 422. A 302 is answered as 502, while the text still reports the 302 that
  // the gateway sent.
  return refuse(status,
                "Arattai Gateway error (" + std::to_string(probe.status) + "): " + detail + ".");
}

}  // namespace vornic::arattai
