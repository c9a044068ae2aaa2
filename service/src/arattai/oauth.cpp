// OAuth 2.0 against the Arattai accounts server: the authorization page address, the code
// exchange and the refresh.
#include <string>

#include "arattai/client.h"
#include "core/settings.h"
#include "core/text.h"

namespace vornic::arattai {

namespace {

// Values are trimmed and names are not, so {"code", " x "} becomes "code=x". Encoding both sides
// keeps an '&' or '=' inside a secret from starting a new field. The views must outlive the call
// only, because the result is a fresh string.
std::string form_encode(
    std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += uri_component_encode(name);
    out += '=';
    out += uri_component_encode(trim(value));
  }
  return out;
}

// POSTs a form to the token endpoint; a non-2xx status or a body with `error` raises.
Json post_token_form(const HttpClient& http, const Settings& settings, const std::string& form,
                     std::string_view failure_prefix) {
  OutboundRequest request;
  request.method = "POST";
  request.url = require_accounts_url(settings) + "/oauth/v2/token";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Accept", "application/json"}};
  request.body = form;
  OutboundResponse response = http.send(request);
  // No HTTP answer arrived, so there is no status or body to read and the transport's own error
  // text is used.
  if (!response.answered()) {
    throw ArattaiOAuthError("Could not reach the Arattai accounts server: " + response.error);
  }
  // The `false` turns parse exceptions off. A body that is not JSON, such as an HTML error page,
  // becomes an empty object, and the lookups below fall through to the generic message.
  Json body = Json::parse(response.body, nullptr, false);
  if (body.is_discarded()) body = Json::object();
  // An `error` member counts even under a 2xx status, but an explicit null does not.
  bool has_error = body.is_object() && body.contains("error") && !body["error"].is_null();
  if (!response.ok() || has_error) {
    // The readable `message` wins over the `error` code. With neither, an HTTP 500 during the
    // exchange reads "Arattai token exchange failed (HTTP 500)".
    if (auto m = json_string(body, "message"); m && !m->empty()) throw ArattaiOAuthError(*m);
    if (auto e = json_string(body, "error"); e && !e->empty()) throw ArattaiOAuthError(*e);
    throw ArattaiOAuthError(std::string(failure_prefix) + " (HTTP " +
                            std::to_string(response.status) + ")");
  }
  // Catches valid JSON that is not an object, such as an array, so callers can look up members. An
  // unparsable 2xx body passes as {}, which is why post_oauth_token checks for the access token
  // itself.
  if (!body.is_object()) throw ArattaiOAuthError(std::string(failure_prefix) + " (HTTP 200)");
  return body;
}

}  // namespace

const std::string& default_arattai_scopes() {
  // Built once on first use, which C++ makes thread-safe for a local static, so the returned
  // reference stays valid for later calls.
  static const std::string scopes = [] {
    std::string s =
        "ArattaiBusiness.messages.CREATE,ArattaiBusiness.miniapps.READ,"
        "ArattaiBusiness.miniapps.CREATE,ArattaiBusiness.miniapps.UPDATE,"
        "ArattaiBusiness.miniapps.DELETE,ArattaiBusiness.customerdata.READ,"
        "ArattaiBusiness.customerdata.DELETE";
    // Five resources times four actions add 20 scopes to the seven above, 27 in all.
    for (const char* resource :
         {"companies", "businesses", "phonenumbers", "messagetemplates", "webhooks"}) {
      for (const char* action : {"READ", "CREATE", "UPDATE", "DELETE"}) {
        // The leading comma is right even on the first pass, because `s` already holds the fixed
        // scopes.
        s += ",ArattaiBusiness.";
        s += resource;
        s += ".";
        s += action;
      }
    }
    return s;
  }();
  return scopes;
}

std::string build_authorize_url(std::string_view accounts_origin, std::string_view client_id,
                                std::string_view redirect_uri, std::string_view state,
                                std::string_view scope) {
  // Trailing slashes are dropped so that the path appended below does not begin with a double
  // slash.
  std::string origin(accounts_origin);
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  std::string url = origin + "/oauth/v2/auth?response_type=code";
  url += "&client_id=" + uri_component_encode(trim(client_id));
  // A blank scope, including one of spaces only, asks for the full default list.
  url += "&scope=" + uri_component_encode(trim(scope).empty() ? default_arattai_scopes()
                                                              : std::string(trim(scope)));
  // OAuth requires the code exchange to repeat this address exactly. Both sides trim it, so stray
  // spaces cannot make them differ.
  url += "&redirect_uri=" + uri_component_encode(trim(redirect_uri));
  url += "&access_type=offline&tenant=arattaibusiness";
  if (!state.empty()) url += "&state=" + uri_component_encode(state);
  return url;
}

Json exchange_authorization_code(const HttpClient& http, const Settings& settings,
                                 std::string_view code, std::string_view client_id,
                                 std::string_view client_secret, std::string_view redirect_uri) {
  // `redirect_uri` has to be the address given to build_authorize_url for this code, or the server
  // refuses the exchange.
  std::string form = form_encode({{"grant_type", "authorization_code"},
                                  {"code", code},
                                  {"client_id", client_id},
                                  {"client_secret", client_secret},
                                  {"redirect_uri", redirect_uri}});
  return post_token_form(http, settings, form, "Arattai token exchange failed");
}

// Returns the server's answer without storing anything; saving the new token is up to the caller.
// Failures raise ArattaiOAuthError through post_token_form, as in the code exchange.
Json refresh_access_token(const HttpClient& http, const Settings& settings,
                          std::string_view refresh_token, std::string_view client_id,
                          std::string_view client_secret) {
  std::string form = form_encode({{"grant_type", "refresh_token"},
                                  {"refresh_token", refresh_token},
                                  {"client_id", client_id},
                                  {"client_secret", client_secret}});
  return post_token_form(http, settings, form, "Arattai token refresh failed");
}

}  // namespace vornic::arattai
