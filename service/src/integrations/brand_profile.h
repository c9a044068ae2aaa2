#pragma once
// A workspace's brand profile (table `brand_profiles`, one row per workspace): the record, how it
// is read (stored, or synthesised from the workspace when none is stored), how a console update
// is read and applied (fields left out keep their stored values), and how it is written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vornic {
namespace http {
struct Context;
}
namespace store {
class Db;
}
}  // namespace vornic

namespace vornic::integrations {

struct BrandProfile {
  std::string id;  // "brnd_" + epoch milliseconds (+ a random part)
  std::string workspaceId;
  std::string businessName;
  std::string legalEntityName;
  std::string bio;
  std::string category;  // a business category (brand_vocabulary.h)
  std::string handle;    // starts with "@"
  bool allowPromotions = true;
  std::string streetAddress;
  std::string city;
  std::string country;
  std::string latitude;
  std::string longitude;
  std::string websiteUrl;
  std::string privacyUrl;
  std::string termsUrl;
  std::string supportEmail;
  std::string supportPhone;
  std::string arattaiDisplayName;
  std::string timeZone;                // a business time-zone label
  std::optional<std::string> logoUrl;  // an address or a data URL
  Json coverImages = Json::array();    // addresses
  std::optional<int64_t> updatedAt;    // Unix seconds; nothing for a synthesised profile
};

// The camel-case text fields of the profile, as the console sends and reads them.
struct BrandTextField {
  const char* key;
  std::string BrandProfile::*member;
};
const std::vector<BrandTextField>& brand_text_fields();

// What a PUT carries: only the fields present in the body. Text is trimmed; null clears.
struct BrandUpdate {
  std::vector<std::pair<std::string BrandProfile::*, std::string>> texts;
  std::optional<bool> allowPromotions;
  std::optional<std::optional<std::string>> logoUrl;
  std::optional<Json> coverImages;

  bool has(std::string BrandProfile::*member) const;
  const std::string* text(std::string BrandProfile::*member) const;
};
// Throws BadRequest naming the field for values of the wrong kind.
BrandUpdate read_brand_update(const Json& body);

// `website` without trailing slashes + `path` ("/privacy", "/terms"); empty without a website.
std::string policy_address(std::string_view website, std::string_view path);

// The stored profile, as stored.
std::optional<BrandProfile> read_brand_profile(store::Db& db, std::string_view workspace_id);
// The profile a workspace without one starts from: names from the workspace, the handle from its
// name, the support phone from its Arattai credentials. Nothing when the workspace is missing.
std::optional<BrandProfile> synthesise_brand_profile(http::Context& context,
                                                     std::string_view workspace_id);
// GET's view: the stored profile or the synthesised one, category and time zone normalised and
// empty policy addresses derived from the website. Nothing when the workspace is missing.
std::optional<BrandProfile> brand_profile_for_display(http::Context& context,
                                                      std::string_view workspace_id);

// `base` with the update applied: fields sent replace, the others stay. Category and time zone
// are normalised, the display name falls back to the business name, empty policy addresses
// (and ones that were derived from a website that changed) follow the website.
BrandProfile apply_brand_update(BrandProfile base, const BrandUpdate& update);

// Applies the update to the stored profile (or, for a first save, to the synthesised one) and
// writes it in one transaction; a sent business name also renames the workspace (a failure
// there is logged only). Answers the record saved.
BrandProfile save_brand_update(http::Context& context, std::string_view workspace_id,
                               const BrandUpdate& update);
// Inserts the workspace's row or updates it in place; sets updatedAt to now. Callers read the
// stored row first in the same transaction, so `profile.id` is the stored id when there is one.
void write_brand_profile(http::Context& context, BrandProfile& profile);
// Renames the workspace after its brand; failures are logged and ignored.
void rename_workspace_for_brand(http::Context& context, std::string_view workspace_id,
                                std::string_view business_name);

Json brand_profile_json(const BrandProfile& profile);

}  // namespace vornic::integrations
