// Pushing a saved brand profile to Arattai and pulling it back from Arattai.
#include "integrations/brand_sync.h"

#include <cctype>

#include "arattai/client.h"
#include "arattai/credentials.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "http/context.h"
#include "integrations/brand_vocabulary.h"
#include "store/db.h"

namespace vornic::integrations {

namespace {

// Exchanges a workspace's brand profile with Arattai in both directions. A push builds a body from
// the saved profile and the update, finds the business number matching the credentials' phone and
// patches it. A pull gathers the number, business, company and logo into a BrandPullSources, then
// reads the stored profile, merges and writes it inside one transaction. The small readers at the
// top turn missing or oddly typed JSON into null or empty text, and first_of picks the first text
// that is not empty, so a gap in Arattai's data falls through to the next source.
constexpr std::string_view kWorkspaceName = "SELECT name FROM workspaces WHERE id = ?1";

// member returns a reference to this when there is nothing to find, so it has to outlive the
// calls.
const Json kNull = nullptr;

// A non-object and a missing key both give null, so lookups can be chained without checks. The
// reference points into `object`, which must outlive it.
const Json& member(const Json& object, std::string_view key) {
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// Text of a value Arattai may send as text or number; empty for anything else.
std::string text_value(const Json& value) {
  if (value.is_string()) return std::string(trim(value.get_ref<const std::string&>()));
  if (value.is_number()) return value.dump();
  return {};
}

std::string text_of(const Json& object, std::string_view key) {
  return text_value(member(object, key));
}

// A name Arattai may send as text or as {published_name, draft_name, name}.
std::string name_of(const Json& object, std::string_view key) {
  const Json& value = member(object, key);
  if (!value.is_object()) return text_value(value);
  // The order is the preference: a published name wins over a draft, and an empty one is passed
  // over.
  for (const char* inner : {"published_name", "draft_name", "name"}) {
    std::string text = text_of(value, inner);
    if (!text.empty()) return text;
  }
  return {};
}

// The order of the candidates is their priority. They are all built before the call, so each must
// be valid to compute even when an earlier one wins.
std::string first_of(std::initializer_list<std::string> candidates) {
  for (const auto& c : candidates) {
    if (!c.empty()) return c;
  }
  return {};
}

std::string digits_of(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  }
  return digits;
}

bool digits_match(std::string_view a, std::string_view b) {
  // An empty text is found inside any other, so without this check a number lacking a phone would
  // match everything.
  if (a.empty() || b.empty()) return false;
  // Containment in either direction lets a number with its country code match one without:
  // "919876" contains "9876".
  return a.find(b) != std::string_view::npos || b.find(a) != std::string_view::npos;
}

std::string number_digits(const Json& number) {
  std::string phone = text_of(number, "phonenumber");
  if (phone.empty()) phone = text_of(number, "full_phonenumber");
  return digits_of(phone);
}

// Removes repeated signs before adding one, so "@@acme" gives "@acme". A bare "@" gives empty
// text, which first_of then skips.
std::string with_at(std::string handle) {
  while (!handle.empty() && handle.front() == '@') handle.erase(0, 1);
  return handle.empty() ? std::string() : "@" + handle;
}

// A list answer: the body itself when an array, else under the first of `keys` holding an
// array, else the body (or its `data`) as one entry when it has an `id`.
Json list_answer(const Json& body, std::initializer_list<std::string_view> keys) {
  if (body.is_array()) return body;
  for (auto key : keys) {
    if (const Json& list = member(body, key); list.is_array()) return list;
  }
  // Reached when no key held an array: a single object under `data` is wrapped, so callers can
  // handle one entry and many alike.
  if (const Json& data = member(body, "data"); data.is_object() && data.contains("id")) {
    return Json::array({data});
  }
  if (body.is_object() && body.contains("id")) return Json::array({body});
  return Json::array();
}

// The origin ("scheme://host[:port]", lower-cased) of an absolute address; empty otherwise.
std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  // The search starts past "://" so that its slashes are not taken for the path. Without a path
  // the whole text is kept. A port is part of the result, so an address that spells out the
  // default port differs from one that omits it.
  auto path_start = url.find_first_of("/?#", scheme_end + 3);
  return to_lower(url.substr(0, path_start));
}

arattai::ArattaiClient client_for(http::Context& context, const arattai::StoredCredentials& creds,
                                  const std::string& token) {
  return arattai::ArattaiClient(context.http, creds.companyId, token,
                                arattai::api_base_url(context.settings));
}

std::string token_for(http::Context& context, std::string_view workspace_id,
                      const arattai::StoredCredentials& creds) {
  // The token stored with the credentials is used when no valid one is returned.
  return arattai::get_valid_access_token(context, workspace_id).value_or(creds.accessToken);
}

// GET /businessnumbers, falling back to /business-numbers when that is not a success.
arattai::ArattaiResult fetch_business_numbers(const arattai::ArattaiClient& client) {
  auto first = client.direct("GET", "/businessnumbers");
  if (first.success) return first;
  auto second = client.direct("GET", "/business-numbers");
  // When both paths fail, the first failure is the one reported.
  return second.success ? second : first;
}

std::string failure_text(const arattai::ArattaiResult& result) {
  return result.error ? result.error->message : "Arattai did not answer.";
}

}  // namespace

// --- Push --------------------------------------------------------------------------------------

Json brand_push_body(const BrandProfile& saved, const BrandUpdate& update) {
  Json body = Json::object();
  // The description depends on the field having been sent, not on its content, so a bio sent empty
  // still goes out as an empty description.
  if (const std::string* bio = update.text(&BrandProfile::bio)) body["description"] = *bio;
  // These addresses come from the saved profile, so they go out on each push even if the request
  // did not touch them; an empty one is left out of the body.
  if (!saved.privacyUrl.empty()) body["privacy_link"] = saved.privacyUrl;
  if (!saved.termsUrl.empty()) body["terms_link"] = saved.termsUrl;
  if (!saved.websiteUrl.empty()) {
    std::string title = saved.businessName.empty() ? "Official Website" : saved.businessName;
    // The list holds one object with the address and its title, the business name or a general
    // title when that is empty.
    body["websites"] = Json::array({{{"url", saved.websiteUrl}, {"title", title}}});
  }
  if (update.allowPromotions) body["promotions"] = *update.allowPromotions ? "enabled" : "disabled";
  return body;
}

BrandPushOutcome push_brand_profile(http::Context& context, std::string_view workspace_id,
                                    const BrandProfile& saved, const BrandUpdate& update) {
  auto creds = arattai::read_credentials(context.db, context.settings, workspace_id);
  // Credentials without an access token count as not connected, and no call to Arattai is made.
  if (!creds || creds->accessToken.empty()) return {BrandPushStatus::NotConnected, {}};
  Json body = brand_push_body(saved, update);
  // Happens when neither bio nor promotions were sent and the profile has no website or policy
  // address; a change of city alone then sends nothing.
  if (body.empty()) return {BrandPushStatus::NothingToSend, {}};

  auto fail = [](std::string error) {
    log::warn("[Brand Profile Push Notice]: " + error);
    return BrandPushOutcome{BrandPushStatus::Failed, std::move(error)};
  };
  auto client = client_for(context, *creds, token_for(context, workspace_id, *creds));
  auto numbers = fetch_business_numbers(client);
  if (!numbers.success) return fail("business numbers: " + failure_text(numbers));
  Json number = pick_business_number(list_answer(numbers.data, {"data", "businessnumbers"}),
                                     creds->phoneNumber);
  std::string number_id = text_of(number, "id");
  // Covers both an empty list, where the pick is null, and a chosen entry without an id.
  if (number_id.empty()) return fail("Arattai lists no business number to update.");

  // The id is encoded so that a character such as "/" in it cannot change the request path.
  auto patched =
      client.direct("PATCH", "/businessnumbers/" + uri_component_encode(number_id), body);
  if (!patched.success) return fail("number profile: " + failure_text(patched));
  return {BrandPushStatus::Pushed, {}};
}

// --- Pull --------------------------------------------------------------------------------------

Json pick_business_number(const Json& numbers, std::string_view phone) {
  if (!numbers.is_array() || numbers.empty()) return nullptr;
  std::string wanted = digits_of(phone);
  for (const auto& number : numbers) {
    if (digits_match(number_digits(number), wanted)) return number;
  }
  // With no match, or no phone in the credentials, the first number listed is taken.
  return numbers.front();
}

Json pick_business(const Json& businesses, std::string_view phone) {
  if (!businesses.is_array() || businesses.empty()) return nullptr;
  std::string wanted = digits_of(phone);
  for (const auto& business : businesses) {
    const Json& numbers = member(business, "business_numbers");
    if (!numbers.is_array()) continue;
    for (const auto& number : numbers) {
      // A business is chosen as soon as one of its numbers matches; those without a list of
      // numbers are skipped, but the first business is still the fallback.
      if (digits_match(number_digits(number), wanted)) return business;
    }
  }
  return businesses.front();
}

std::string pulled_logo_address(const BrandPullSources& s) {
  // The picture of the number itself comes before the logos of the business and the company.
  return first_of({text_of(s.number, "profile_picture_url"), text_of(s.business, "logo_url"),
                   text_of(s.company, "logo_url")});
}

// Works on its inputs alone, with no calls or writes. For most fields Arattai's values come first,
// from number, business or company, and the stored value after them, so an empty answer does not
// wipe what the workspace already has.
BrandProfile merge_pulled_brand_profile(const BrandPullSources& s) {
  const Json& n = s.number;
  const Json& b = s.business;
  const Json& c = s.company;
  const BrandProfile stored = s.stored.value_or(BrandProfile{});
  const bool has_stored = s.stored.has_value();
  const std::string& w = s.workspace_name;

  BrandProfile p = stored;
  if (!has_stored) {
    p = BrandProfile{};
    // Without a stored row the id stays empty, and write_brand_profile fills it in.
    p.workspaceId = s.workspace_id;
  }

  const Json& display = member(n, "display_name");
  std::string published =
      display.is_object() ? text_of(display, "published_name") : text_value(display);
  std::string draft = display.is_object() ? text_of(display, "draft_name") : std::string();

  // A logo that was absent or failed to download leaves the stored one in place.
  p.logoUrl = s.logo_data_url ? s.logo_data_url : stored.logoUrl;
  p.arattaiDisplayName =
      first_of({published, draft, name_of(b, "display_name"), name_of(c, "display_name"),
                stored.arattaiDisplayName, s.credentials_business, w});
  // Unlike the display name above, this list skips the number's draft name. Both end in the
  // credentials' business name and then the workspace name.
  p.businessName = first_of({published, name_of(b, "display_name"), name_of(c, "display_name"),
                             stored.businessName, s.credentials_business, w});
  p.legalEntityName =
      first_of({text_of(c, "legal_name"), text_of(b, "legal_name"), stored.legalEntityName});

  std::string workspace_handle;
  for (char ch : to_lower(w)) {
    // Keeps ASCII letters, digits and underscores: "Blue-Leaf 2" becomes "@blueleaf2". A name with
    // none of these leaves the handle empty if no other source has one.
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_') {
      workspace_handle.push_back(ch);
    }
  }
  p.handle = first_of({with_at(text_of(n, "user_name")), with_at(text_of(b, "handle")),
                       with_at(text_of(b, "username")), with_at(text_of(c, "handle")),
                       with_at(text_of(c, "username")), stored.handle, with_at(workspace_handle)});

  p.bio = first_of({text_of(n, "description"), text_of(b, "description"), text_of(b, "bio"),
                    text_of(b, "about"), text_of(c, "description"), text_of(c, "bio"),
                    text_of(c, "about"), stored.bio});
  // Normalising follows the choice, so a stored category passes through it as well as one from
  // Arattai.
  p.category = normalize_business_category(
      first_of({text_of(n, "sub_category"), text_of(n, "category"), text_of(b, "entity_type"),
                text_of(b, "entity_sub_type"), text_of(b, "category"), text_of(c, "category"),
                stored.category}));

  std::string business_phone;
  if (const Json& numbers = member(b, "business_numbers"); numbers.is_array() && !numbers.empty()) {
    business_phone = first_of(
        {text_of(numbers.front(), "full_phonenumber"), text_of(numbers.front(), "phonenumber")});
  }
  std::string company_phone = text_of(c, "phonenumber");
  std::string company_code = text_of(c, "phone_country_code");
  // Joins "91" and "9876" into "91 9876". A country code without a phone is not used.
  if (!company_phone.empty() && !company_code.empty()) {
    company_phone = company_code + " " + company_phone;
  }
  // The credentials' phone comes before the stored one, so a support phone typed in the console is
  // replaced on a pull whenever the credentials have a phone.
  p.supportPhone =
      first_of({text_of(n, "full_phonenumber"), text_of(n, "phonenumber"), business_phone,
                company_phone, s.credentials_phone, stored.supportPhone});

  // The address object is taken whole from the company or else from the business, so their lines
  // do not mix. Parts it lacks are still filled from the stored profile below.
  const Json& address =
      member(c, "address").is_object() ? member(c, "address") : member(b, "address");
  std::string street;
  for (const auto& line :
       {first_of({text_of(address, "address_line_1"), text_of(address, "street_1")}),
        first_of({text_of(address, "address_line_2"), text_of(address, "street_2")})}) {
    if (line.empty()) continue;
    // The comma goes in only when there is already text, so "12 Main Road" and "Floor 2" give "12
    // Main Road, Floor 2", and a lone second line has no leading comma.
    street += street.empty() ? line : ", " + line;
  }
  p.streetAddress = first_of({street, stored.streetAddress});
  p.city = first_of({text_of(address, "city"), stored.city});
  std::string country = text_of(address, "country");
  // The code "IN" is written out as a name; other values are kept as received.
  p.country = first_of({country == "IN" ? std::string("India") : country, stored.country});

  std::string number_website;
  if (const Json& sites = member(n, "websites"); sites.is_array() && !sites.empty()) {
    // An entry may be plain text or an object with a `url`; only the first entry is used.
    number_website =
        sites.front().is_string() ? text_value(sites.front()) : text_of(sites.front(), "url");
  }
  p.websiteUrl =
      first_of({number_website, text_of(b, "website"), text_of(c, "website"), stored.websiteUrl});
  // Needs websiteUrl settled first. A derived address is the last resort, after the stored one, so
  // a policy address already stored stays even when the pull brings a new website.
  p.privacyUrl =
      first_of({text_of(n, "privacy_link"), text_of(b, "privacy_link"), text_of(c, "privacy_link"),
                stored.privacyUrl, policy_address(p.websiteUrl, "/privacy")});
  p.termsUrl =
      first_of({text_of(n, "terms_link"), text_of(b, "terms_link"), text_of(c, "terms_link"),
                stored.termsUrl, policy_address(p.websiteUrl, "/terms")});
  p.supportEmail =
      first_of({text_of(c, "contact_email"), text_of(b, "email"), stored.supportEmail});
  p.timeZone = normalize_time_zone_label(
      first_of({text_of(c, "time_zone"), text_of(b, "time_zone"), stored.timeZone}));
  // latitude, longitude and cover images are the stored ones.

  const Json& promotions = member(n, "promotions");
  // Promotions may come as these two words or as a boolean. Any other text falls to the last
  // branch.
  if (promotions.is_string() && promotions.get<std::string>() == "enabled") {
    p.allowPromotions = true;
  } else if (promotions.is_string() && promotions.get<std::string>() == "disabled") {
    p.allowPromotions = false;
  } else {
    std::optional<bool> choice;
    // The first boolean wins, in the order number, business, company. Without one the stored
    // choice is kept, and a workspace with no stored profile gets true.
    for (const Json* candidate :
         {&promotions, &member(b, "promotions"), &member(c, "allow_promotions")}) {
      if (candidate->is_boolean()) {
        choice = candidate->get<bool>();
        break;
      }
    }
    if (!choice && has_stored) choice = stored.allowPromotions;
    p.allowPromotions = choice.value_or(true);
  }
  return p;
}

std::optional<std::string> download_logo(http::Context& context, std::string_view address,
                                         std::string_view company_id,
                                         std::string_view access_token) {
  std::string host = context.settings.arattai_api_url;
  while (!host.empty() && host.back() == '/') host.pop_back();

  OutboundRequest request;
  bool on_arattai = false;
  // An address without a scheme is a path on Arattai's own host, so it cannot be resolved when
  // that host is not configured.
  if (!starts_with_icase(address, "http")) {
    if (host.empty()) {
      log::warn("[Brand Sync Logo Notice]: a relative logo address needs ARATTAI_API_URL");
      return std::nullopt;
    }
    request.url =
        host + (address.empty() || address.front() != '/' ? "/" : "") + std::string(address);
    on_arattai = true;
  } else {
    request.url = std::string(address);
    // Compares whole origins, so a host that merely begins with the configured name does not count
    // as Arattai. This decides whether the access token is attached to the request.
    on_arattai = !host.empty() && origin_of(address) == origin_of(host);
  }
  if (on_arattai) {
    request.headers = {{"Authorization", "Bearer " + std::string(access_token)},
                       {"Arattai-CompanyId", std::string(company_id)},
                       {"User-Agent", std::string(arattai::kGatewayUserAgent)}};
  } else {
    // An address Arattai's data names: it may point anywhere, so private networks are refused
    // on every connection, redirects included.
    request.guard_private = true;
    request.max_redirects = 3;
  }
  // The whole image is held in memory and then encoded to text about a third longer, so its size
  // is capped.
  request.max_response_bytes = kMaxLogoBytes;

  auto response = context.http.send(request);
  // Logs why the logo was given up and returns nothing, so a bad logo does not stop the pull. The
  // address is redacted before it is logged.
  auto notice = [&](const std::string& why) {
    log::warn("[Brand Sync Logo Notice]: " + log::redact_url(request.url) + ": " + why);
    return std::nullopt;
  };
  if (!response.answered()) return notice(response.error);
  if (!response.ok()) return notice("HTTP " + std::to_string(response.status));
  if (response.body.empty()) return notice("empty image");
  std::string type = to_lower(trim(response.header("content-type")));
  // Drops the parameters after the type: "image/png; charset=binary" becomes "image/png". Without
  // a semicolon the whole text is kept.
  type = std::string(trim(type.substr(0, type.find(';'))));
  // A missing type is assumed to be PNG, while a stated type that is not an image, such as an HTML
  // page, is refused below.
  if (type.empty()) type = "image/png";
  if (type.rfind("image/", 0) != 0) return notice("not an image (" + type + ")");
  // The result begins with "data:image/", a form read_brand_update accepts, so the console can
  // send a pulled logo back unchanged.
  return "data:" + type + ";base64," + crypto::base64_encode(response.body);
}

BrandPullOutcome pull_brand_profile(http::Context& context, std::string_view workspace_id) {
  auto creds = arattai::read_credentials(context.db, context.settings, workspace_id);
  // Having no credentials at all is an error, but credentials without a token are not: the calls
  // are skipped and the merge runs on the stored, credentials and workspace values.
  if (!creds) {
    ApiError e(400,
               "Arattai credentials not configured for this workspace. Connect your Arattai "
               "account first.");
    e.omit_success = true;
    throw e;
  }

  BrandPullSources sources;
  sources.credentials_phone = creds->phoneNumber;
  sources.credentials_business = creds->businessName;
  sources.workspace_id = std::string(workspace_id);
  // Set by any one of the three data calls that succeeds, even if its list is empty. The logo
  // download does not count.
  bool from_arattai = false;

  // The Arattai calls come first and outside any transaction; the stored profile is read and
  // merged afterwards, so a save made meanwhile is not overwritten with older values.
  if (!creds->accessToken.empty()) {
    std::string token = token_for(context, workspace_id, *creds);
    auto client = client_for(context, *creds, token);
    auto notice = [](const char* what, const arattai::ArattaiResult& r) {
      log::warn(std::string("[Brand Sync Notice]: ") + what + ": " + failure_text(r));
    };

    auto numbers = fetch_business_numbers(client);
    // Each call stands alone: a failure is logged and its source is left unset, and the merge then
    // falls through to the others.
    if (numbers.success) {
      from_arattai = true;
      sources.number = pick_business_number(list_answer(numbers.data, {"data", "businessnumbers"}),
                                            creds->phoneNumber);
    } else {
      notice("business numbers", numbers);
    }
    auto businesses = client.direct("GET", "/businesses");
    if (businesses.success) {
      from_arattai = true;
      sources.business =
          pick_business(list_answer(businesses.data, {"businesses", "data"}), creds->phoneNumber);
    } else {
      notice("businesses", businesses);
    }
    if (!creds->companyId.empty()) {
      auto company = client.direct("GET", "/companies/" + uri_component_encode(creds->companyId));
      if (company.success) {
        from_arattai = true;
        const Json& data = member(company.data, "data");
        // The company may come wrapped in `data` or as the body itself.
        sources.company = data.is_object() ? data : company.data;
      } else {
        notice("company", company);
      }
    }
    // Has to follow the three calls above, since the address may come from any of their answers.
    std::string logo = pulled_logo_address(sources);
    if (!logo.empty())
      sources.logo_data_url = download_logo(context, logo, creds->companyId, token);
  }

  BrandPullOutcome outcome;
  outcome.from_arattai = from_arattai;
  {
    store::Transaction tx(context.db);
    auto name = context.db.first(
        kWorkspaceName, [](const store::Row& r) { return r.text(0); }, workspace_id);
    if (!name) throw NotFound("Workspace not found.");
    sources.workspace_name = *name;
    sources.stored = read_brand_profile(context.db, workspace_id);
    outcome.profile = merge_pulled_brand_profile(sources);
    // Fills in updatedAt, and an id on a first save, on the same record that is returned to the
    // caller.
    write_brand_profile(context, outcome.profile);
    tx.commit();
  }
  // Runs after the commit, so a failed rename leaves the pulled profile stored. The merged name
  // already falls back to the workspace's own, so without another source the rename writes the
  // same name again.
  if (!outcome.profile.businessName.empty()) {
    rename_workspace_for_brand(context, workspace_id, outcome.profile.businessName);
  }
  return outcome;
}

}  // namespace vornic::integrations
