#pragma once
// The brand profile and Arattai: the push of a saved profile to the workspace's business number,
// and the pull that rebuilds the profile from the business number, the business and the company
// Arattai holds (with the logo downloaded into a data URL).
//
// Arattai failures never fail a save or a pull: they are logged, reported in the outcome, and
// the stored values stay.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "integrations/brand_profile.h"

namespace vornic::http {
struct Context;
}

namespace vornic::integrations {

// Largest logo the pull downloads.
inline constexpr size_t kMaxLogoBytes = 2 * 1024 * 1024;

// --- Push ------------------------------------------------------------------------------------

// The PATCH body for the business number: `description` when the bio was sent, `privacy_link`
// and `terms_link` when set, `websites` when a website is set, `promotions` when
// allowPromotions was sent. Empty when no key applies.
Json brand_push_body(const BrandProfile& saved, const BrandUpdate& update);

enum class BrandPushStatus { NotConnected, NothingToSend, Pushed, Failed };
struct BrandPushOutcome {
  BrandPushStatus status = BrandPushStatus::NotConnected;
  std::string error;  // set for Failed
};
// Sends the saved profile to the matching business number when the workspace has a stored
// access token. Never throws for Arattai problems.
BrandPushOutcome push_brand_profile(http::Context& context, std::string_view workspace_id,
                                    const BrandProfile& saved, const BrandUpdate& update);

// --- Pull ------------------------------------------------------------------------------------

// The number whose digits and the credentials' phone digits contain one another, else the first;
// null for an empty list.
Json pick_business_number(const Json& numbers, std::string_view phone);
// The first business with a business number matching the phone, else the first; null when none.
Json pick_business(const Json& businesses, std::string_view phone);

// Everything a pull merges, most specific first.
struct BrandPullSources {
  Json number = nullptr;               // N: the matching business number
  Json business = nullptr;             // B: the matching business
  Json company = nullptr;              // C: the company (its `data`, else the answer)
  std::optional<BrandProfile> stored;  // P
  std::string credentials_phone;       // R phone_number
  std::string credentials_business;    // R business_name
  std::string workspace_id;
  std::string workspace_name;  // W
  std::optional<std::string> logo_data_url;
};
// The pulled profile: every field the first non-empty of its sources (id and workspace from the
// stored profile when there is one).
BrandProfile merge_pulled_brand_profile(const BrandPullSources& sources);
// N profile_picture_url, else B logo_url, else C logo_url; empty when none.
std::string pulled_logo_address(const BrandPullSources& sources);

struct BrandPullOutcome {
  BrandProfile profile;       // the record saved
  bool from_arattai = false;  // at least one Arattai call answered
};
// Throws BadRequest (without `success`) when the workspace has no credentials row, NotFound when
// the workspace is missing.
BrandPullOutcome pull_brand_profile(http::Context& context, std::string_view workspace_id);

// The logo at `address` (absolute, or a path on the Arattai Business API host) as a data URL.
// Addresses off the Arattai host go through the private-address guard and carry no Arattai
// headers. Nothing on any failure (logged).
std::optional<std::string> download_logo(http::Context& context, std::string_view address,
                                         std::string_view company_id,
                                         std::string_view access_token);

}  // namespace vornic::integrations
