// The Arattai Business API message client and the direct calls: what goes on the wire and how
// answers become ArattaiResult records.
#include "arattai/client.h"

#include <cmath>

#include "core/settings.h"
#include "core/text.h"
#include "http/context.h"

namespace vornic::arattai {

// Shared wording for an unset address: the warning in remote_numbers, the NOT_CONFIGURED result of
// send and the exception from require_api_base_url.
const char* const kApiUrlMissing =
    "The Arattai Business API address is not configured on this service (set ARATTAI_API_URL).";

namespace {

// Removes all trailing slashes, not just one, so a path can be appended with a single slash; text
// made only of slashes becomes empty and then counts as not configured.
std::string strip_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// Reason phrases for the error sentence "Arattai API error: <status text>".
std::string status_text(long status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      // Codes without a phrase above still give a usable sentence: 418 becomes "HTTP 418".
      return "HTTP " + std::to_string(status);
  }
}

// A present, non-empty value as text (numbers written without a fraction when whole).
std::optional<std::string> text_of(const Json* value) {
  // An empty optional means "try the next candidate" to message_id_of, so null, empty strings,
  // booleans, objects and arrays all count as no id.
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_string()) {
    const auto& s = value->get_ref<const std::string&>();
    if (s.empty()) return std::nullopt;
    return s;
  }
  if (value->is_number_integer() || value->is_number_unsigned()) return value->dump();
  if (value->is_number_float()) {
    double d = value->get<double>();
    // Writes 12.0 as "12", while 12.5 keeps its JSON form. The bound keeps the cast within int64_t
    // and below 2^53, up to which a double holds each whole number exactly.
    if (std::floor(d) == d && std::fabs(d) < 9e15) return std::to_string(static_cast<int64_t>(d));
    return value->dump();
  }
  if (value->is_boolean() || value->is_object() || value->is_array()) return std::nullopt;
  return std::nullopt;
}

// Returns a pointer even when the value is JSON null, unlike a missing key, so callers check for
// null themselves. The pointer refers into `object`.
const Json* field(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// A missing or non-object outer value gives nullptr, so callers can name a two-level path without
// checking the first level.
const Json* nested(const Json& object, std::string_view outer, std::string_view inner) {
  const Json* o = field(object, outer);
  return o ? field(*o, inner) : nullptr;
}

// The first usable candidate wins, in the order listed: {"data": {"id": 7}, "message_id": "m1"}
// gives "m1", because either message_id ranks above either id. Reordering the table changes which
// id is reported for answers that carry several.
std::optional<std::string> message_id_of(const Json& body) {
  const Json* candidates[] = {
      nested(body, "data", "ack_key"),      field(body, "ack_key"),
      nested(body, "data", "message_id"),   field(body, "message_id"),
      nested(body, "data", "id"),           field(body, "id"),
      nested(body, "result", "message_id"), nested(body, "result", "id"),
      nested(body, "result", "ack_key"),
  };
  for (const Json* c : candidates) {
    if (auto t = text_of(c)) return t;
  }
  return std::nullopt;
}

// Looks for a top-level message, then an error given as text, then error.message, and skips empty
// texts at each step. With none of them, a 404 reads "Arattai API error: Not Found".
std::string error_message_of(const Json& body, long status) {
  if (auto m = json_string(body, "message"); m && !m->empty()) return *m;
  if (const Json* e = field(body, "error")) {
    if (e->is_string() && !e->get_ref<const std::string&>().empty()) return e->get<std::string>();
    if (auto m = json_string(*e, "message"); m && !m->empty()) return *m;
  }
  return "Arattai API error: " + status_text(status);
}

// Sorts a response into three outcomes: no answer (NETWORK_ERROR), a 2xx success, or an HTTP
// error. Status and raw body are copied first so that all three carry them.
ArattaiResult result_from(const OutboundResponse& response) {
  ArattaiResult result;
  result.status = response.status;
  result.raw_body = response.body;
  if (!response.answered()) {
    result.error = ArattaiError{
        "NETWORK_ERROR",
        response.error.empty() ? "Failed to connect to Arattai Business API" : response.error,
        nullptr};
    return result;
  }
  // With exceptions turned off, a body that is not JSON yields a discarded value, stored as null.
  // A 2xx answer with such a body is still a success, just without a messageId; the text stays in
  // raw_body.
  Json parsed = Json::parse(response.body, nullptr, false);
  result.data = parsed.is_discarded() ? Json(nullptr) : parsed;
  if (response.status >= 200 && response.status < 300) {
    result.success = true;
    result.messageId = message_id_of(result.data);
    return result;
  }
  // The error code is the numeric HTTP status here, whereas failures without an answer use a text
  // code such as "NETWORK_ERROR".
  result.error =
      ArattaiError{response.status, error_message_of(result.data, response.status), result.data};
  return result;
}

// Reports a local failure in the same record as a remote one, so callers handle both alike; only
// the error is filled in.
ArattaiResult failed_before_sending(std::string code, std::string message) {
  ArattaiResult result;
  result.error = ArattaiError{std::move(code), std::move(message), nullptr};
  return result;
}

// Decides whether a bare address is sent as a user id. Empty text is refused explicitly, since the
// loop alone would accept it, and a leading plus makes "+12345" fail.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Coordinates travel as JSON strings. Going through dump() keeps the digits needed to read back
// the same double, where std::to_string would cut them to six decimals.
std::string coordinate_text(double value) {
  Json j = value;
  return j.dump();
}

}  // namespace

std::string api_base_url(const Settings& settings) {
  std::string origin = strip_trailing_slashes(std::string(trim(settings.arattai_api_url)));
  if (origin.empty()) return {};
  return origin + "/api/v1";
}

// For callers that cannot go on without the address: throws Unavailable where api_base_url returns
// empty text.
std::string require_api_base_url(const Settings& settings) {
  std::string base = api_base_url(settings);
  if (base.empty()) throw Unavailable(kApiUrlMissing);
  return base;
}

// Returns the cleaned address alone, without an API path, and throws when nothing is left of it.
std::string require_accounts_url(const Settings& settings) {
  std::string origin = strip_trailing_slashes(std::string(trim(settings.arattai_accounts_url)));
  if (origin.empty()) {
    throw Unavailable(
        "The Arattai accounts server address is not configured on this service (set "
        "ARATTAI_ACCOUNTS_URL).");
  }
  return origin;
}

// `messageId`, `error` and the error's `details` appear only when they hold something, while
// `data` is written even when null. The status and raw body are left out.
Json ArattaiResult::to_json() const {
  Json out = {{"success", success}, {"data", data}};
  if (messageId) out["messageId"] = *messageId;
  if (error) {
    Json e = {{"code", error->code}, {"message", error->message}};
    if (!error->details.is_null()) e["details"] = error->details;
    out["error"] = e;
  }
  return out;
}

// --- ArattaiClient -----------------------------------------------------------------------------

ArattaiClient::ArattaiClient(const HttpClient& http, std::string company_id,
                             std::string access_token, std::string base_url,
                             std::string business_number_id)
    : http_(http),
      company_id_(std::move(company_id)),
      access_token_(std::move(access_token)),
      base_url_(strip_trailing_slashes(std::move(base_url))),
      business_number_id_(std::move(business_number_id)) {}

// An unset API address is not rejected here; the client is built with an empty base and each
// request then returns NOT_CONFIGURED.
ArattaiClient ArattaiClient::for_connection(const http::Context& context,
                                            const ArattaiConnection& connection) {
  return ArattaiClient(context.http, connection.companyId, connection.accessToken,
                       api_base_url(context.settings), connection.businessNumberId);
}

// Every call of this class ends up here. `client_headers` separates the two kinds: message client
// requests carry the business number id when there is one, direct calls carry the gateway
// User-Agent instead.
ArattaiResult ArattaiClient::send(std::string_view method, std::string_view path,
                                  const std::optional<Json>& body, const HeaderList& extra,
                                  bool client_headers) const {
  if (base_url_.empty()) return failed_before_sending("NOT_CONFIGURED", kApiUrlMissing);
  OutboundRequest request;
  request.method = std::string(method);
  // Adds the separating slash only when the path lacks one, so "templates" and "/templates" reach
  // the same address.
  request.url = base_url_ + (!path.empty() && path.front() == '/' ? "" : "/") + std::string(path);

  HeaderList own;
  if (client_headers || body) own.emplace_back("Content-Type", "application/json");
  own.emplace_back("Authorization", "Bearer " + access_token_);
  own.emplace_back("Arattai-CompanyId", company_id_);
  if (client_headers && !business_number_id_.empty()) {
    own.emplace_back("Arattai-BusinessNumberId", business_number_id_);
  }
  if (!client_headers) own.emplace_back("User-Agent", std::string(kGatewayUserAgent));
  // The client's own headers win over the caller's. Names are compared without regard to case, so
  // an extra "authorization" is dropped instead of going out as a second Authorization header.
  for (const auto& [name, value] : extra) {
    bool overwritten = false;
    for (const auto& [own_name, _] : own) overwritten = overwritten || equals_icase(own_name, name);
    if (!overwritten) request.headers.emplace_back(name, value);
  }
  for (auto& h : own) request.headers.push_back(std::move(h));
  if (body) request.body = dump_json(*body);
  return result_from(http_.send(request));
}

ArattaiResult ArattaiClient::request(std::string_view path, const RequestOptions& options) const {
  return send(options.method, path, options.body, options.headers, true);
}

ArattaiResult ArattaiClient::direct(std::string_view method, std::string_view path,
                                    const std::optional<Json>& body) const {
  return send(method, path, body, {}, false);
}

// Asks the second path when the first fails or succeeds with null, {} or []. An answer such as
// {"data": []} is not empty by this test and is returned as it is.
ArattaiResult ArattaiClient::get_business_numbers() const {
  ArattaiResult first = request("/businessnumbers");
  bool has_body = !first.data.is_null() && !(first.data.is_object() && first.data.empty()) &&
                  !(first.data.is_array() && first.data.empty());
  if (first.success && has_body) return first;
  return request("/business-numbers");
}

namespace {

Json display_message(std::string_view category, std::string_view type, Json content) {
  return {{"category", category}, {"type", type}, {"content", std::move(content)}};
}

// Neither a user id nor a phone number to send to ("usr_" placeholders are not user ids).
bool lacks_recipient(const Recipient& to) {
  // Has to agree with add_recipient: whatever passes this check must leave that function a
  // non-empty user id or phone number to write. A placeholder in `user_id` or `to` does not count.
  bool usable_user_id = !to.user_id.empty() && !is_placeholder_user_id(to.user_id);
  return !usable_user_id && to.phone_number.empty() &&
         (to.to.empty() || is_placeholder_user_id(to.to));
}

ArattaiResult no_recipient() {
  return failed_before_sending("NO_RECIPIENT",
                               "The contact has no Arattai user id or phone number.");
}

}  // namespace

ArattaiResult ArattaiClient::send_text_message(const Recipient& to, std::string_view text) const {
  if (lacks_recipient(to)) return no_recipient();
  Json body = display_message("display", "text", {{"body", text}});
  add_recipient(body, to);
  return request("/messages", {"POST", body, {}});
}

// The media type goes out in lower case as the message type, and an empty caption is left out of
// the content instead of being sent as "".
ArattaiResult ArattaiClient::send_media_message(const Recipient& to, std::string_view media_type,
                                                std::string_view link,
                                                std::string_view caption) const {
  if (lacks_recipient(to)) return no_recipient();
  Json content = {{"link", link}};
  if (!caption.empty()) content["caption"] = caption;
  Json body = display_message("display", to_lower(media_type), content);
  add_recipient(body, to);
  return request("/messages", {"POST", body, {}});
}

ArattaiResult ArattaiClient::send_location_message(const Recipient& to,
                                                   const LocationContent& location) const {
  if (lacks_recipient(to)) return no_recipient();
  Json content = {{"latitude", coordinate_text(location.latitude)},
                  {"longitude", coordinate_text(location.longitude)}};
  if (!location.name.empty()) content["name"] = location.name;
  if (!location.address.empty()) content["address"] = location.address;
  Json body = display_message("display", "location", content);
  add_recipient(body, to);
  return request("/messages", {"POST", body, {}});
}

// Unlike text, media and location, this message uses the category "input"; the options are first
// normalized by quick_reply_options.
ArattaiResult ArattaiClient::send_quick_reply_message(const Recipient& to, std::string_view prompt,
                                                      const Json& options) const {
  if (lacks_recipient(to)) return no_recipient();
  Json body = display_message("input", "quick_reply",
                              {{"body", prompt}, {"options", quick_reply_options(options)}});
  add_recipient(body, to);
  return request("/messages", {"POST", body, {}});
}

ArattaiResult ArattaiClient::send_mini_app_message(const Recipient& to,
                                                   const MiniAppContent& app) const {
  if (lacks_recipient(to)) return no_recipient();
  Json content = {{"title", app.title},
                  {"button_text", app.button_text.empty() ? "Open App" : app.button_text},
                  {"url", app.url}};
  if (!app.description.empty()) content["description"] = app.description;
  Json body = display_message("miniapp", "miniapp", content);
  add_recipient(body, to);
  return request("/messages", {"POST", body, {}});
}

// Picks one address itself instead of calling add_recipient: an empty or placeholder `to` gives
// way to the phone number, and only if that is empty too is nothing sent.
ArattaiResult ArattaiClient::send_template_message(const TemplateMessage& message) const {
  std::string to = message.to;
  if (to.empty() || is_placeholder_user_id(to)) to = message.phone_number;
  if (to.empty()) return no_recipient();
  Json body = {
      {"recipient", to},
      {"type", "template"},
      {"template",
       {{"name", message.name},
        {"language", {{"code", message.language.empty() ? "en" : message.language}}},
        {"components", message.components.is_array() ? message.components : Json::array()}}}};
  // The address is sent twice, as `recipient` and under the key that fits its form: "12345" as
  // user_id, "+12345" as phone_number.
  if (all_digits(to)) {
    body["user_id"] = to;
  } else {
    body["phone_number"] = to;
  }
  return request("/messages", {"POST", body, {}});
}

// Here `phone_number` is written in any case and a real user id is added beside it, whereas
// add_recipient writes one or the other. The category selects the path and is not part of the
// body.
ArattaiResult ArattaiClient::send_outbound_template(const OutboundTemplate& message) const {
  Json body = {{"id", message.template_id},
               {"phone_number", format_template_phone_number(message.to)},
               {"language", message.language.empty() ? "en" : message.language},
               {"variables", message.variables.is_object() ? message.variables : Json::object()}};
  if (!message.user_id.empty() && !is_placeholder_user_id(message.user_id)) {
    body["user_id"] = message.user_id;
  }
  if (!message.authentication_code.empty()) {
    body["authentication_code"] = message.authentication_code;
  }
  return request(outbound_template_path(message.category), {"POST", body, {}});
}

ArattaiResult ArattaiClient::get_templates() const {
  return request("/templates");
}

ArattaiResult ArattaiClient::mark_message_as_read(std::string_view message_id) const {
  return request("/messages/" + uri_component_encode(message_id) + "/read", {"POST", {}, {}});
}

// --- Wire helpers --------------------------------------------------------------------------------

bool is_placeholder_user_id(std::string_view id) {
  // substr shortens the count for ids under four characters, so "usr" or empty text is simply not
  // a placeholder.
  return id.substr(0, 4) == "usr_";
}

// Writes exactly one of user_id and phone_number, in this order: a real user id, an all-digit
// `to`, the phone number, then `to` itself. With user_id "usr_5", no phone number and `to` "+123",
// the body gets phone_number "+123". Callers check lacks_recipient first; otherwise the phone
// number could be empty.
void add_recipient(Json& body, const Recipient& to) {
  std::string user_id;
  if (!to.user_id.empty() && !is_placeholder_user_id(to.user_id)) {
    user_id = to.user_id;
  } else if (all_digits(to.to)) {
    user_id = to.to;
  }
  if (!user_id.empty()) {
    body["user_id"] = user_id;
    return;
  }
  std::string phone = to.phone_number;
  if (phone.empty() && !is_placeholder_user_id(to.to)) phone = to.to;
  body["phone_number"] = phone;
}

// Accepts plain values and objects mixed: ["Yes", {"id": 7, "title": "No"}] gives ids 1 and 7 with
// labels "Yes" and "No". Input that is not an array gives an empty list.
Json quick_reply_options(const Json& options) {
  Json out = Json::array();
  if (!options.is_array()) return out;
  int position = 0;
  for (const Json& option : options) {
    ++position;
    Json id = position;
    std::string label;
    if (option.is_object()) {
      // Only a numeric id replaces the one-based position; an id sent as text, such as "7", is
      // ignored.
      if (const Json* given = field(option, "id"); given && given->is_number()) id = *given;
      const Json* chosen = nullptr;
      for (const char* key : {"label", "title", "text", "name"}) {
        const Json* f = field(option, key);
        // The first non-null key is taken even if its text is empty; the "Option 2" style of label
        // appears only when all four keys are missing or null.
        if (f && !f->is_null()) {
          chosen = f;
          break;
        }
      }
      if (!chosen) {
        label = "Option " + std::to_string(position);
      } else {
        label = chosen->is_string() ? chosen->get<std::string>() : chosen->dump();
      }
    } else {
      label = option.is_string() ? option.get<std::string>() : option.dump();
    }
    out.push_back({{"id", id}, {"label", std::string(trim(label))}});
  }
  return out;
}

// Case and surrounding blanks do not matter, so " promotion" gives "/promotions". An empty or
// unknown category ends at "/transactions".
std::string outbound_template_path(std::string_view category) {
  std::string upper = to_upper(trim(category));
  if (upper.empty()) upper = "TRANSACTIONAL";
  if (upper == "PROMOTIONAL" || upper == "PROMOTION") return "/promotions";
  if (upper == "AUTHENTICATION") return "/authentications";
  return "/transactions";
}

// Finds the list in this order: the body itself, its "data" array, then the given names at the top
// level only. A body with no match gives an empty array, so callers can loop without checking.
Json list_from_body(const Json& body, std::initializer_list<std::string_view> names,
                    bool single_object_ok) {
  if (body.is_array()) return body;
  if (!body.is_object()) return Json::array();
  if (const Json* d = field(body, "data"); d && d->is_array()) return *d;
  for (auto name : names) {
    if (const Json* f = field(body, name); f && f->is_array()) return *f;
  }
  // Wraps a lone record so callers still get a list: {"id": 5} becomes [{"id": 5}]. The "id" key
  // marks a record, and one under "data" is preferred to the body around it.
  if (single_object_ok) {
    if (const Json* d = field(body, "data"); d && d->is_object() && d->contains("id")) {
      return Json::array({*d});
    }
    if (body.contains("id")) return Json::array({body});
  }
  return Json::array();
}

}  // namespace vornic::arattai
