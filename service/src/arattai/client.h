#pragma once
// The outbound side of the Arattai Business Platform: the message client, the direct API calls,
// the OAuth operations against the accounts server, and the loader that turns a workspace's
// stored credentials into a ready connection.
//
// Every call goes through the core HttpClient (connect and total time-outs, 10 s). Client calls
// never throw for HTTP or network problems: they answer an ArattaiResult. Only the OAuth
// exchange/refresh (ArattaiOAuthError) and the connection loader (ArattaiScopeError) throw.
//
// Typical use from a route:
//
//   auto connection = arattai::load_arattai_connection(ctx, session.workspaceId);  // may throw
//   if (!connection) { ... no channel ... }
//   auto client = arattai::ArattaiClient::for_connection(ctx, *connection);
//   auto result = client.send_text_message({.to = contact_user_id, .phone_number = phone}, text);
//   if (!result.success) log/answer result.error->message;
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/http_client.h"
#include "core/json.h"

namespace vornic {
struct Settings;
namespace http {
struct Context;
}
}  // namespace vornic

namespace vornic::arattai {

inline constexpr std::string_view kGatewayUserAgent = "Vornic-Arattai-Gateway/1.0";

// The API base: settings.arattai_api_url (trailing slashes stripped) + "/api/v1"; empty when
// ARATTAI_API_URL is not set.
std::string api_base_url(const Settings& settings);
// The same, or Unavailable (503) with a sentence naming ARATTAI_API_URL when it is not set.
std::string require_api_base_url(const Settings& settings);
// The accounts origin, or Unavailable naming ARATTAI_ACCOUNTS_URL when it is not set.
std::string require_accounts_url(const Settings& settings);
// The sentence used when ARATTAI_API_URL is missing.
extern const char* const kApiUrlMissing;

// --- Results ---------------------------------------------------------------------------------

struct ArattaiError {
  Json code;            // the HTTP status (number), "NETWORK_ERROR", or "NOT_CONFIGURED"
  std::string message;  // body `message`, else body `error`, else "Arattai API error: <status>"
  Json details;         // the parsed error body; null for network failures
};

// What every client call answers (never thrown).
struct ArattaiResult {
  bool success = false;                  // HTTP status was 2xx
  std::optional<std::string> messageId;  // on success: ack_key / message_id / id, see client.cpp
  Json data;                             // the parsed body; null when it is not JSON
  std::optional<ArattaiError> error;     // set exactly when !success
  long status = 0;                       // HTTP status; 0 when no answer arrived
  std::string raw_body;                  // the body as received

  // {success, messageId?, data, error?: {code, message, details?}}
  Json to_json() const;
};

// --- The client ------------------------------------------------------------------------------

// Who a free-form message goes to. The body carries `user_id` = user_id, else `to` when `to` is
// all digits without "+"; otherwise `phone_number` = phone_number, else `to`. User ids beginning
// with "usr_" are local placeholders and are never sent as a user id (the phone number is used).
struct Recipient {
  std::string to;
  std::string user_id;
  std::string phone_number;
  std::string reply_to_message_id;  // accepted, never put on the wire
};

struct RequestOptions {
  std::string method = "GET";
  std::optional<Json> body;  // serialised as sent; nothing when absent
  HeaderList headers;        // sent too, unless the client's own headers overwrite them
};

struct LocationContent {
  double latitude = 0;
  double longitude = 0;
  std::string name;
  std::string address;
};

struct MiniAppContent {
  std::string title;
  std::string description;
  std::string button_text;  // "Open App" when empty
  std::string url;
};

struct TemplateMessage {
  std::string to;            // a user id (all digits) or a phone number
  std::string phone_number;  // sent instead when `to` is empty or a "usr_" placeholder
  std::string name;
  std::string language = "en";
  Json components = Json::array();
};

struct OutboundTemplate {
  std::string template_id;  // Arattai template id, sent as `id`
  std::string to;           // formatted with format_template_phone_number
  std::string category;     // TRANSACTIONAL (default), PROMOTIONAL/PROMOTION, AUTHENTICATION
  std::string language = "en";
  Json variables = Json::object();  // name or 1-based position (as text) -> value
  std::string user_id;              // sent when given (never a "usr_" placeholder)
  std::string authentication_code;  // sent when given
};

struct ArattaiConnection;

class ArattaiClient {
 public:
  // `base_url` is normally api_base_url(settings); trailing slashes are stripped. An empty base
  // makes every call answer a NOT_CONFIGURED result naming ARATTAI_API_URL.
  ArattaiClient(const HttpClient& http, std::string company_id, std::string access_token,
                std::string base_url, std::string business_number_id = {});
  // A client for a loaded connection, on the configured base URL.
  static ArattaiClient for_connection(const http::Context& context,
                                      const ArattaiConnection& connection);

  void set_business_number_id(std::string id) { business_number_id_ = std::move(id); }
  const std::string& business_number_id() const { return business_number_id_; }
  const std::string& company_id() const { return company_id_; }
  const std::string& base_url() const { return base_url_; }

  // The generic call: base + "/" (when missing) + path, with Content-Type, Authorization,
  // Arattai-CompanyId and (when set) Arattai-BusinessNumberId.
  ArattaiResult request(std::string_view path, const RequestOptions& options = {}) const;

  // Direct API call as other parts of the service make them: Authorization, Arattai-CompanyId,
  // User-Agent "Vornic-Arattai-Gateway/1.0", and Content-Type only when a body is sent.
  ArattaiResult direct(std::string_view method, std::string_view path,
                       const std::optional<Json>& body = std::nullopt) const;

  // GET /businessnumbers, falling back to GET /business-numbers when that is not a success with
  // a body.
  ArattaiResult get_business_numbers() const;

  ArattaiResult send_text_message(const Recipient& to, std::string_view text) const;
  // `media_type`: image, document, audio or video (lower-cased on the wire).
  ArattaiResult send_media_message(const Recipient& to, std::string_view media_type,
                                   std::string_view link, std::string_view caption = {}) const;
  ArattaiResult send_location_message(const Recipient& to, const LocationContent& location) const;
  // `options`: texts or objects {id, label|title|text|name}; see quick_reply_options.
  ArattaiResult send_quick_reply_message(const Recipient& to, std::string_view prompt,
                                         const Json& options) const;
  ArattaiResult send_mini_app_message(const Recipient& to, const MiniAppContent& app) const;
  // POST /messages with `recipient`, `type`="template", `template`, and user_id/phone_number.
  ArattaiResult send_template_message(const TemplateMessage& message) const;
  // POST /transactions, /promotions or /authentications by category.
  ArattaiResult send_outbound_template(const OutboundTemplate& message) const;
  ArattaiResult get_templates() const;
  ArattaiResult mark_message_as_read(std::string_view message_id) const;

 private:
  ArattaiResult send(std::string_view method, std::string_view path,
                     const std::optional<Json>& body, const HeaderList& headers,
                     bool client_headers) const;

  const HttpClient& http_;
  std::string company_id_;
  std::string access_token_;
  std::string base_url_;
  std::string business_number_id_;
};

// --- Wire helpers (exposed for callers and tests) --------------------------------------------

// Adds `user_id` or `phone_number` to a message body by the recipient rule above.
void add_recipient(Json& body, const Recipient& to);
// [{id, label}] from texts or objects; non-numeric ids become their 1-based position.
Json quick_reply_options(const Json& options);
// "/promotions", "/authentications" or "/transactions".
std::string outbound_template_path(std::string_view category);
// "+<country code>-<national number>" for the template endpoints, e.g. 9876543210 ->
// "+91-9876543210", +14155550199 -> "+1-4155550199", +4915112345678 -> "+49-15112345678".
std::string format_template_phone_number(std::string_view phone);
// True for "usr_..." placeholder user ids.
bool is_placeholder_user_id(std::string_view id);
// The array of a list answer: a bare array, or under `data` or one of `names`, or (when
// `single_object_ok`) a lone object with an `id` as a one-element list. Empty otherwise.
Json list_from_body(const Json& body, std::initializer_list<std::string_view> names,
                    bool single_object_ok = false);

// --- OAuth against the accounts server -------------------------------------------------------

// The 27 default scopes joined by ",".
const std::string& default_arattai_scopes();

// {accounts}/oauth/v2/auth?response_type=code&client_id=..&scope=..&redirect_uri=..&
// access_type=offline&tenant=arattaibusiness[&state=..]
std::string build_authorize_url(std::string_view accounts_origin, std::string_view client_id,
                                std::string_view redirect_uri, std::string_view state = {},
                                std::string_view scope = {});

// Raised by the token exchange and refresh; the message is the caller-facing sentence.
struct ArattaiOAuthError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The parsed token answer (access_token, refresh_token, expires_in are the fields used).
// Throws ArattaiOAuthError; Unavailable when ARATTAI_ACCOUNTS_URL is not set.
Json exchange_authorization_code(const HttpClient& http, const Settings& settings,
                                 std::string_view code, std::string_view client_id,
                                 std::string_view client_secret, std::string_view redirect_uri);
// `expires_in` of a token answer in seconds (number or text); 3600 when absent.
int64_t token_lifetime_seconds(const Json& token_answer);
Json refresh_access_token(const HttpClient& http, const Settings& settings,
                          std::string_view refresh_token, std::string_view client_id,
                          std::string_view client_secret);

// --- Connection ------------------------------------------------------------------------------

// Arattai refused the workspace's token (401/403). Reaches the console as 401 with
// `requiresScopeReconnect` true; `arattai_status` keeps what Arattai answered. Scheduled jobs
// and diagnostics catch it and treat the workspace as not connected.
struct ArattaiScopeError : ApiError {
  explicit ArattaiScopeError(
      std::string message =
          "Arattai OAuth token lacks required permissions. Please re-authorize Arattai in "
          "Settings.",
      int arattai_status = 401);
  int arattai_status;
  bool requires_scope_reconnect() const { return arattai_status == 401 || arattai_status == 403; }
};

struct ArattaiConnection {
  std::string companyId;
  std::string accessToken;
  std::string businessId;        // empty when unknown
  std::string businessNumberId;  // empty when unknown
  std::string phoneNumber;       // the stored phone_number, empty when none
};

// The token to use now, refreshed when it expires within 5 minutes and a refresh token and OAuth
// client are known (a new refresh token in the answer replaces the stored one). A failed refresh
// is logged and the stored token returned. Nothing when the workspace has no stored token.
std::optional<std::string> get_valid_access_token(http::Context& context,
                                                  std::string_view workspace_id);

// The workspace's connection with its business and business-number ids looked up on Arattai.
// Nothing when there is no row, company id or token. Throws ArattaiScopeError when Arattai
// answers 401/403 to those look-ups; other look-up failures are logged and skipped.
std::optional<ArattaiConnection> load_arattai_connection(http::Context& context,
                                                         std::string_view workspace_id);

}  // namespace vornic::arattai
