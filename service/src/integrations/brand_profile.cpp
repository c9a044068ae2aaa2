// Reading, updating and writing a workspace's brand profile.
#include "integrations/brand_profile.h"

#include <algorithm>
#include <cctype>

#include "core/errors.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/text.h"
#include "core/time.h"
#include "http/context.h"
#include "integrations/brand_vocabulary.h"
#include "store/db.h"

namespace vornic::integrations {

namespace {

// Loads a workspace's profile row, lays the fields a request sent over it, and upserts the result;
// when no row exists, a profile built from the workspace's name stands in. A JSON body becomes a
// BrandUpdate in read_brand_update, save_brand_update finds the base and merges the two through
// apply_brand_update, and write_brand_profile stores the outcome. Reading for display makes the
// same stored-or-synthesised choice but writes nothing. The select's columns are tied by position
// to profile_from_row and the upsert's placeholders to the arguments in write_brand_profile, so
// each pair must change together.
constexpr std::string_view kSelectProfile =
    "SELECT id, workspace_id, business_name, legal_entity_name, bio, category, "
    "COALESCE(handle, ''), allow_promotions, street_address, city, country, latitude, longitude, "
    "website_url, privacy_url, terms_url, support_email, support_phone, arattai_display_name, "
    "COALESCE(time_zone, ''), logo_url, cover_images, updated_at "
    "FROM brand_profiles WHERE workspace_id = ?1";

// The update branch leaves out id, so an existing row keeps its own id even if the record passed
// in carries another. A new column needs a place in the column list, the placeholders and the SET
// list, or a second save would not change it.
constexpr std::string_view kUpsertProfile =
    "INSERT INTO brand_profiles (id, workspace_id, business_name, legal_entity_name, bio, "
    "category, handle, allow_promotions, street_address, city, country, latitude, longitude, "
    "website_url, privacy_url, terms_url, support_email, support_phone, arattai_display_name, "
    "time_zone, logo_url, cover_images, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
    "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23) "
    "ON CONFLICT (workspace_id) DO UPDATE SET business_name = excluded.business_name, "
    "legal_entity_name = excluded.legal_entity_name, bio = excluded.bio, "
    "category = excluded.category, handle = excluded.handle, "
    "allow_promotions = excluded.allow_promotions, street_address = excluded.street_address, "
    "city = excluded.city, country = excluded.country, latitude = excluded.latitude, "
    "longitude = excluded.longitude, website_url = excluded.website_url, "
    "privacy_url = excluded.privacy_url, terms_url = excluded.terms_url, "
    "support_email = excluded.support_email, support_phone = excluded.support_phone, "
    "arattai_display_name = excluded.arattai_display_name, time_zone = excluded.time_zone, "
    "logo_url = excluded.logo_url, cover_images = excluded.cover_images, "
    "updated_at = excluded.updated_at";

constexpr std::string_view kWorkspaceName = "SELECT name FROM workspaces WHERE id = ?1";
constexpr std::string_view kCredentialsPhone =
    "SELECT COALESCE(phone_number, '') FROM arattai_credentials WHERE workspace_id = ?1";
constexpr std::string_view kRenameWorkspace = "UPDATE workspaces SET name = ?2 WHERE id = ?1";

BrandProfile profile_from_row(const store::Row& r) {
  BrandProfile p;
  p.id = r.text(0);
  p.workspaceId = r.text(1);
  p.businessName = r.text(2);
  p.legalEntityName = r.text(3);
  p.bio = r.text(4);
  p.category = r.text(5);
  p.handle = r.text(6);
  // A NULL column counts as allowed, matching the struct's default; a stored 0 is what turns
  // promotions off.
  p.allowPromotions = r.is_null(7) || r.integer(7) != 0;
  p.streetAddress = r.text(8);
  p.city = r.text(9);
  p.country = r.text(10);
  p.latitude = r.text(11);
  p.longitude = r.text(12);
  p.websiteUrl = r.text(13);
  p.privacyUrl = r.text(14);
  p.termsUrl = r.text(15);
  p.supportEmail = r.text(16);
  p.supportPhone = r.text(17);
  p.arattaiDisplayName = r.text(18);
  p.timeZone = r.text(19);
  p.logoUrl = r.optional_text(20);
  // Stored text that parses to something other than an array is replaced by an empty array, so the
  // rest of the code can treat coverImages as a list.
  Json covers = parse_stored_json(r.text(21), Json::array());
  p.coverImages = covers.is_array() ? covers : Json::array();
  p.updatedAt = r.optional_integer(22);
  return p;
}

// Addresses the console may show as an image: http(s), a path on this service, or an image
// data URL (what a pull from Arattai stores).
bool acceptable_image_address(std::string_view address) {
  // "/logo.png" passes as a local path, but "/" alone does not, nor does "//host/logo.png", which
  // a browser would load from another host.
  return starts_with_icase(address, "https://") || starts_with_icase(address, "http://") ||
         (address.size() > 1 && address[0] == '/' && address[1] != '/') ||
         starts_with_icase(address, "data:image/");
}

// Null becomes an empty string, which clears the field once applied. Strings are trimmed and
// numbers keep their JSON spelling, so 42 is stored as "42"; booleans, arrays and objects are
// refused with the key in the message.
std::string field_text(const Json& value, const char* key) {
  if (value.is_null()) return {};
  if (value.is_string()) return std::string(trim(value.get_ref<const std::string&>()));
  if (value.is_number()) return value.dump();
  throw BadRequest(std::string(key) + " must be text.");
}

// A value that was not sent and was derived from its source is cleared when the source changes,
// so that it is derived again from the new source.
void follow_source(std::string& value, bool sent, const std::string& old_source,
                   const std::string& new_source, const std::string& old_derived) {
  // Comparing with the old derived value tells a derived text from one typed by hand. If the
  // website changes, a privacy address equal to old website + "/privacy" is cleared, while one
  // ending in "/legal" stays.
  if (!sent && old_source != new_source && value == old_derived) value.clear();
}

}  // namespace

// One table drives both read_brand_update and brand_profile_json, so an entry added here is
// accepted and answered at once. Latitude and longitude are absent: they are answered, but a
// request cannot set them.
const std::vector<BrandTextField>& brand_text_fields() {
  static const std::vector<BrandTextField> fields = {
      {"businessName", &BrandProfile::businessName},
      {"legalEntityName", &BrandProfile::legalEntityName},
      {"bio", &BrandProfile::bio},
      {"category", &BrandProfile::category},
      {"handle", &BrandProfile::handle},
      {"streetAddress", &BrandProfile::streetAddress},
      {"city", &BrandProfile::city},
      {"country", &BrandProfile::country},
      {"websiteUrl", &BrandProfile::websiteUrl},
      {"privacyUrl", &BrandProfile::privacyUrl},
      {"termsUrl", &BrandProfile::termsUrl},
      {"supportEmail", &BrandProfile::supportEmail},
      {"supportPhone", &BrandProfile::supportPhone},
      {"arattaiDisplayName", &BrandProfile::arattaiDisplayName},
      {"timeZone", &BrandProfile::timeZone},
  };
  return fields;
}

bool BrandUpdate::has(std::string BrandProfile::*member) const {
  return text(member) != nullptr;
}

// Tells "not sent" (nullptr) from "sent empty" (a pointer to an empty string). The pointer leads
// into `texts`, so it must not be used after the update is gone or its list has changed.
const std::string* BrandUpdate::text(std::string BrandProfile::*member) const {
  for (const auto& [m, value] : texts) {
    if (m == member) return &value;
  }
  return nullptr;
}

BrandUpdate read_brand_update(const Json& body) {
  BrandUpdate update;
  // A body that is not an object gives an update with nothing in it; saving that still normalises
  // the profile and writes it.
  if (!body.is_object()) return update;
  for (const auto& field : brand_text_fields()) {
    auto it = body.find(field.key);
    // An absent key records nothing, so the stored value survives; a key holding null is recorded
    // as empty text and clears it.
    if (it == body.end()) continue;
    update.texts.emplace_back(field.member, field_text(*it, field.key));
  }
  if (auto it = body.find("allowPromotions"); it != body.end()) {
    if (it->is_boolean()) {
      update.allowPromotions = it->get<bool>();
    } else if (it->is_null()) {
      // Null puts the flag back to its default of true, as a bool has no empty state.
      update.allowPromotions = true;
    } else {
      throw BadRequest("allowPromotions must be true or false.");
    }
  }
  if (auto it = body.find("logoUrl"); it != body.end()) {
    std::string logo = field_text(*it, "logoUrl");
    if (!logo.empty() && !acceptable_image_address(logo)) {
      throw BadRequest("logoUrl must be an http(s) address or an image data URL.");
    }
    // Two levels of optional are in play: the outer one says the logo was sent, the inner one
    // whether it has a value. The conditional has the inner type, so an empty logo still sets the
    // outer level and clears the stored address.
    update.logoUrl = logo.empty() ? std::nullopt : std::optional<std::string>(logo);
  }
  if (auto it = body.find("coverImages"); it != body.end()) {
    const char* sentence = "coverImages must be a list of image addresses.";
    Json covers = Json::array();
    // Null skips the checks and leaves the empty array, which clears the stored covers.
    if (!it->is_null()) {
      if (!it->is_array()) throw BadRequest(sentence);
      for (const auto& entry : *it) {
        if (!entry.is_string()) throw BadRequest(sentence);
        std::string address(trim(entry.get_ref<const std::string&>()));
        // Blank entries are dropped, not refused: ["", " /a.png "] becomes ["/a.png"]. A single
        // unacceptable address refuses the whole request.
        if (address.empty()) continue;
        if (!acceptable_image_address(address)) throw BadRequest(sentence);
        covers.push_back(address);
      }
    }
    update.coverImages = std::move(covers);
  }
  return update;
}

std::string policy_address(std::string_view website, std::string_view path) {
  std::string base(trim(website));
  while (!base.empty() && base.back() == '/') base.pop_back();
  // A website made only of slashes is empty by now and counts as none, so no bare "/privacy" is
  // produced.
  if (base.empty()) return {};
  return base + std::string(path);
}

std::optional<BrandProfile> read_brand_profile(store::Db& db, std::string_view workspace_id) {
  return db.first(kSelectProfile, profile_from_row, workspace_id);
}

std::optional<BrandProfile> synthesise_brand_profile(http::Context& context,
                                                     std::string_view workspace_id) {
  auto name = context.db.first(
      kWorkspaceName, [](const store::Row& r) { return r.text(0); }, workspace_id);
  if (!name) return std::nullopt;
  BrandProfile p;
  // A new id is made on each call and nothing is stored here, so the id shown before a first save
  // need not be the one that save writes.
  p.id = ids::timed("brnd_", context.now_ms(), 4);
  p.workspaceId = std::string(workspace_id);
  p.businessName = *name;
  p.legalEntityName = *name;
  p.arattaiDisplayName = *name;
  std::string handle;
  for (char c : to_lower(*name)) {
    // Whitespace is removed and other characters stay: "Blue Leaf & Co" gives "@blueleaf&co", and
    // a name of nothing but spaces gives "@business".
    if (!std::isspace(static_cast<unsigned char>(c))) handle.push_back(c);
  }
  p.handle = "@" + (handle.empty() ? std::string("business") : handle);
  p.supportPhone =
      context.db
          .first(
              kCredentialsPhone, [](const store::Row& r) { return r.text(0); }, workspace_id)
          .value_or("");
  return p;
}

std::optional<BrandProfile> brand_profile_for_display(http::Context& context,
                                                      std::string_view workspace_id) {
  auto profile = read_brand_profile(context.db, workspace_id);
  if (!profile) profile = synthesise_brand_profile(context, workspace_id);
  if (!profile) return std::nullopt;
  // From here on only the returned copy changes. The row keeps its own category, label and empty
  // policy addresses until a save runs them through apply_brand_update.
  profile->category = normalize_business_category(profile->category);
  profile->timeZone = normalize_time_zone_label(profile->timeZone);
  if (!profile->websiteUrl.empty()) {
    if (profile->privacyUrl.empty()) {
      profile->privacyUrl = policy_address(profile->websiteUrl, "/privacy");
    }
    if (profile->termsUrl.empty())
      profile->termsUrl = policy_address(profile->websiteUrl, "/terms");
  }
  return profile;
}

BrandProfile apply_brand_update(BrandProfile p, const BrandUpdate& update) {
  // The old values must be copied before the loop overwrites them, since the follow_source calls
  // below compare old with new.
  const BrandProfile before = p;
  for (const auto& [member, value] : update.texts) p.*member = value;

  // Only a handle that was sent gets the "@" added; a handle sent empty stays empty, and one that
  // was not sent is left as stored.
  if (update.has(&BrandProfile::handle) && !p.handle.empty() && p.handle.front() != '@') {
    p.handle = "@" + p.handle;
  }
  p.category = normalize_business_category(p.category);
  p.timeZone = normalize_time_zone_label(p.timeZone);
  if (update.allowPromotions) p.allowPromotions = *update.allowPromotions;
  if (update.logoUrl) p.logoUrl = *update.logoUrl;
  if (update.coverImages) p.coverImages = *update.coverImages;

  // Here the source and the derived value are both the business name. Renaming "Acme" to "Acme
  // Foods" carries a display name of "Acme" along, while "Acme Support" stays. Clearing must come
  // before the fallback on the next statement, which refills the empty name.
  follow_source(p.arattaiDisplayName, update.has(&BrandProfile::arattaiDisplayName),
                before.businessName, p.businessName, before.businessName);
  if (p.arattaiDisplayName.empty()) p.arattaiDisplayName = p.businessName;

  follow_source(p.privacyUrl, update.has(&BrandProfile::privacyUrl), before.websiteUrl,
                p.websiteUrl, policy_address(before.websiteUrl, "/privacy"));
  follow_source(p.termsUrl, update.has(&BrandProfile::termsUrl), before.websiteUrl, p.websiteUrl,
                policy_address(before.websiteUrl, "/terms"));
  // Runs after both follow_source calls, so addresses they cleared are rebuilt from the new
  // website. If the website itself was cleared, policy_address gives empty text and they stay
  // empty.
  if (p.privacyUrl.empty()) p.privacyUrl = policy_address(p.websiteUrl, "/privacy");
  if (p.termsUrl.empty()) p.termsUrl = policy_address(p.websiteUrl, "/terms");
  return p;
}

BrandProfile save_brand_update(http::Context& context, std::string_view workspace_id,
                               const BrandUpdate& update) {
  BrandProfile saved;
  {
    store::Transaction tx(context.db);
    auto base = read_brand_profile(context.db, workspace_id);
    if (!base) base = synthesise_brand_profile(context, workspace_id);
    // Neither a row nor a workspace was found; the throw leaves before anything is written.
    if (!base) throw NotFound("Workspace not found.");
    saved = apply_brand_update(std::move(*base), update);
    write_brand_profile(context, saved);
    tx.commit();
  }
  const std::string* name = update.text(&BrandProfile::businessName);
  // The rename runs after the commit, so its failure cannot undo the saved profile. A business
  // name sent empty is saved as such but does not rename the workspace.
  if (name && !name->empty()) rename_workspace_for_brand(context, workspace_id, *name);
  return saved;
}

void write_brand_profile(http::Context& context, BrandProfile& p) {
  // The record is changed through the reference, so the caller can answer with the same time and
  // id that were stored.
  p.updatedAt = context.now_seconds();
  // A first pull from Arattai arrives without an id, as merge_pulled_brand_profile starts from a
  // blank record; synthesised profiles already have one.
  if (p.id.empty()) p.id = ids::timed("brnd_", context.now_ms(), 4);
  context.db.execute(kUpsertProfile, p.id, p.workspaceId, p.businessName, p.legalEntityName, p.bio,
                     p.category, p.handle, p.allowPromotions, p.streetAddress, p.city, p.country,
                     p.latitude, p.longitude, p.websiteUrl, p.privacyUrl, p.termsUrl,
                     p.supportEmail, p.supportPhone, p.arattaiDisplayName, p.timeZone, p.logoUrl,
                     dump_json(p.coverImages), *p.updatedAt);
}

void rename_workspace_for_brand(http::Context& context, std::string_view workspace_id,
                                std::string_view business_name) {
  // The callers have already committed the profile, so after a swallowed failure the workspace
  // keeps its old name beside the new brand name until a later rename succeeds.
  try {
    context.db.execute(kRenameWorkspace, workspace_id, business_name);
  } catch (const std::exception& e) {
    log::warn(std::string("[Brand Workspace Rename Notice]: ") + e.what());
  }
}

Json brand_profile_json(const BrandProfile& p) {
  Json out = {{"id", p.id}, {"workspaceId", p.workspaceId}};
  for (const auto& field : brand_text_fields()) out[field.key] = p.*(field.member);
  out["allowPromotions"] = p.allowPromotions;
  out["latitude"] = p.latitude;
  out["longitude"] = p.longitude;
  // A missing logo is answered as null rather than left out, so the key is there either way;
  // updatedAt below does the same.
  out["logoUrl"] = p.logoUrl ? Json(*p.logoUrl) : Json();
  out["coverImages"] = p.coverImages;
  out["updatedAt"] = p.updatedAt ? Json(iso_from_seconds(*p.updatedAt)) : Json();
  return out;
}

}  // namespace vornic::integrations
