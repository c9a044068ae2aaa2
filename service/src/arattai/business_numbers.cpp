// Business-number listing and registration.
#include "arattai/business_numbers.h"

#include "arattai/client.h"
#include "arattai/credentials.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/time.h"
#include "http/context.h"
#include "store/db.h"

namespace vornic::arattai {

namespace {

// NULLIF turns an empty ?3 into NULL, and COALESCE then keeps the business name already stored.
// The execute call in register_business_number passes its values in the order ?1 to ?4, so both
// must change together.
constexpr const char* kWriteNumber =
    "UPDATE arattai_credentials SET phone_number = ?2, "
    "business_name = COALESCE(NULLIF(?3, ''), business_name), updated_at = ?4 "
    "WHERE workspace_id = ?1";

// Treats a JSON null like a missing key, so callers test one pointer only. The pointer refers into
// `object` and must not outlive it.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// The first non-empty text of the given fields.
std::string first_text(const Json& entry, std::initializer_list<std::string_view> keys) {
  // Key order is priority: for {"displayName": "", "name": "Shop"} the empty first field is passed
  // over and "Shop" is returned.
  for (auto key : keys) {
    std::string t = text_of_field(member(entry, key));
    if (!t.empty()) return t;
  }
  return {};
}

const Json kDefaultCapabilities = {"TWO_WAY_CHAT", "RICH_MEDIA", "HSM_TEMPLATES", "BROADCASTS"};

// A missing address or a failed call gives an empty array instead of an error, which lets
// list_business_numbers fall back to the number stored in the workspace.
Json remote_numbers(http::Context& context, const StoredCredentials& row) {
  std::string base = api_base_url(context.settings);
  if (base.empty()) {
    log::warn(std::string("[Arattai Numbers]: ") + kApiUrlMissing);
    return Json::array();
  }
  std::string token = get_valid_access_token(context, row.workspaceId).value_or(row.accessToken);
  ArattaiClient client(context.http, row.companyId, token, base);
  ArattaiResult result = client.direct("GET", "/businessnumbers");
  // Any failure of the first path leads to a second spelling, and from then on only the second
  // result counts.
  if (!result.success) result = client.direct("GET", "/business-numbers");
  if (!result.success) {
    // Status 0 means no HTTP answer came; an HTTP error status gives the empty list without a log
    // line.
    if (result.status == 0) {
      log::warn("[Arattai Numbers]: " + (result.error ? result.error->message : std::string()));
    }
    return Json::array();
  }
  return list_from_body(result.data, {"business_numbers", "businessnumbers"});
}

}  // namespace

// Strings come back unchanged, even empty ones, so the fallback covers only a missing or null
// value and an object with none of the listed keys. In an object the first non-null key wins:
// {"published_name": null, "name": "Shop"} gives "Shop". Numbers, booleans and arrays come back as
// JSON text, 42 as "42".
std::string text_of_field(const Json* value, std::string_view fallback) {
  if (!value || value->is_null()) return std::string(fallback);
  if (value->is_string()) return value->get<std::string>();
  if (value->is_object()) {
    for (const char* key : {"published_name", "draft_name", "name", "title", "status"}) {
      if (const Json* v = member(*value, key)) {
        return v->is_string() ? v->get<std::string>() : v->dump();
      }
    }
    return std::string(fallback);
  }
  return value->dump();
}

// Brings the remote entries into one shape and fills their gaps from the credentials row. A
// workspace without a row gets an empty list, empty strings and false, not an exception.
Json list_business_numbers(http::Context& context, std::string_view workspace_id) {
  auto row = read_credentials(context.db, context.settings, workspace_id);
  Json numbers = Json::array();
  if (row) {
    Json remote = row->accessToken.empty() ? Json::array() : remote_numbers(context, *row);
    std::string default_status = row->webhookVerified ? "ACTIVE" : "PENDING_VERIFICATION";
    std::string updated =
        row->updatedAt ? iso_from_seconds(row->updatedAt) : iso_from_seconds(context.now_seconds());
    // Zero-based position: the first entry is flagged as default, and one that lacks an id is
    // named from k + 1, so the first becomes "num_1".
    size_t k = 0;
    for (const Json& entry : remote) {
      std::string id = text_of_field(member(entry, "id"));
      std::string phone = first_text(entry, {"phoneNumber", "phone_number", "phonenumber",
                                             "full_phonenumber", "mobile_number"});
      std::string name = first_text(entry, {"displayName", "display_name", "name"});
      if (name.empty()) {
        if (const Json* business = member(entry, "business")) {
          name = text_of_field(member(*business, "name"));
        }
      }
      std::string company = first_text(entry, {"company_id", "companyId"});
      Json registered = nullptr;
      if (const Json* t = member(entry, "created_time"))
        registered = *t;
      else if (const Json* t2 = member(entry, "registeredAt"))
        registered = *t2;
      else
        registered = updated;
      const Json* capabilities = member(entry, "capabilities");
      numbers.push_back({
          {"id", id.empty() ? "num_" + std::to_string(k + 1) : id},
          {"phoneNumber", phone.empty() ? row->phoneNumber : phone},
          {"displayName", name.empty() ? row->businessName : name},
          {"companyId", company.empty() ? row->companyId : company},
          {"status", text_of_field(member(entry, "status"), default_status)},
          {"qualityRating", first_text(entry, {"quality_rating", "qualityRating"}).empty()
                                ? std::string("HIGH")
                                : first_text(entry, {"quality_rating", "qualityRating"})},
          {"capabilities", capabilities ? *capabilities : kDefaultCapabilities},
          {"isDefault", k == 0},
          {"registeredAt", registered},
      });
      ++k;
    }
    // Also reached when the remote call failed, since that leaves the list empty too. The id uses
    // the last eight characters of the row id, so "ws_0012345678" gives "num_12345678"; the size
    // test keeps the subtraction from wrapping around on shorter ids.
    if (numbers.empty() && !row->phoneNumber.empty()) {
      std::string tail = row->id.size() > 8 ? row->id.substr(row->id.size() - 8) : row->id;
      numbers.push_back({{"id", "num_" + tail},
                         {"phoneNumber", row->phoneNumber},
                         {"displayName", row->businessName},
                         {"companyId", row->companyId},
                         {"status", default_status},
                         {"qualityRating", "HIGH"},
                         {"capabilities", kDefaultCapabilities},
                         {"isDefault", true},
                         {"registeredAt", updated}});
    }
  }
  // `primaryNumber` is the stored number, which need not be the entry flagged `isDefault` when the
  // list came from Arattai.
  return {{"numbers", numbers},
          {"primaryNumber", row ? row->phoneNumber : std::string()},
          {"companyId", row ? row->companyId : std::string()},
          {"isVerified", row ? row->webhookVerified : false}};
}

// Tries Arattai first, then writes the number to the workspace whatever the outcome; `not_sent`
// decides at the end which status the caller sees.
Json register_business_number(http::Context& context, std::string_view workspace_id,
                              const NumberRegistration& registration) {
  auto row = read_credentials(context.db, context.settings, workspace_id);
  // Checked before anything is sent or written: the UPDATE changes existing rows only, so without
  // a row the number would be dropped silently.
  if (!row) {
    throw BadRequest("Save your Arattai connection settings before registering a business number.");
  }

  Json arattai_data = nullptr;
  bool accepted = false;
  std::string not_sent;  // why nothing reached Arattai
  std::string base = api_base_url(context.settings);
  if (row->accessToken.empty()) {
    not_sent = "no Arattai access token is stored";
  } else if (base.empty()) {
    not_sent = "ARATTAI_API_URL is not configured";
  } else {
    std::string token = get_valid_access_token(context, workspace_id).value_or(row->accessToken);
    ArattaiClient client(context.http, row->companyId, token, base);
    Json body = {{"phone_number", registration.phone_number},
                 {"display_name", registration.display_name.empty() ? row->businessName
                                                                    : registration.display_name},
                 {"category", registration.category}};
    ArattaiResult result = client.direct("POST", "/business-numbers", body);
    // Any HTTP status counts as sent, a refusal such as 422 included; `accepted` then only picks
    // the message, and the answer's data is returned as arattaiData.
    if (result.status == 0) {
      std::string reason = result.error ? result.error->message : std::string("no answer");
      log::warn("[Arattai Number Registration]: " + reason);
      not_sent = "Arattai could not be reached";
    } else {
      arattai_data = result.data;
      accepted = result.success;
    }
  }

  // Binds the display name as given, not the fallback used in the request, because the statement
  // keeps the stored name when this one is empty.
  context.db.execute(kWriteNumber, workspace_id, registration.phone_number,
                     registration.display_name, context.now_seconds());

  Json answer = {{"phoneNumber", registration.phone_number}, {"arattaiData", arattai_data}};
  if (!not_sent.empty()) {
    answer["status"] = "SAVED_IN_WORKSPACE";
    answer["message"] = "Business number saved in workspace, but not sent to Arattai (" + not_sent +
                        "). Submit it again once the connection works.";
  } else {
    answer["status"] = "SUBMITTED_TO_ARATTAI";
    answer["message"] =
        accepted ? "Business number submitted directly to Arattai API. Arattai carrier "
                   "verification in progress."
                 : "Business number registered in workspace and dispatched to Arattai Business "
                   "Gateway.";
  }
  return answer;
}

}  // namespace vornic::arattai
