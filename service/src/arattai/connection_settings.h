#pragma once
// Writing a workspace's channel connection: the console's settings form, the OAuth code
// exchange and the onboarding probe's save, and the signed OAuth `state` of the round trip.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "arattai/credentials.h"
#include "core/json.h"

namespace vornic::http {
struct Context;
}

namespace vornic::arattai {

// The console's settings form (POST /api/arattai/credentials). Fields left out keep their stored
// value, as do secrets sent back in their masked form. Throws BadRequest for non-text fields and
// Unavailable when ARATTAI_CREDENTIALS_KEY is missing. Answers the written row.
StoredCredentials save_connection_settings(http::Context& context, std::string_view workspace_id,
                                           const Json& form);

struct OAuthGrant {
  std::string client_id;
  std::string client_secret;
  std::string access_token;
  std::string refresh_token;  // empty: keep the stored one
  int64_t expires_at = 0;     // Unix seconds
  std::string shared_secret;  // empty: keep the stored one
  std::string phone_number;   // empty: keep the stored one
};
// Stores the tokens of a completed code exchange.
StoredCredentials save_oauth_grant(http::Context& context, std::string_view workspace_id,
                                   const OAuthGrant& grant);

// The onboarding probe's keys: the app id as company id, the app secret as bearer token.
void save_probe_credentials(http::Context& context, std::string_view workspace_id,
                            std::string_view app_id, std::string_view app_secret,
                            std::string_view shared_secret, std::string_view phone);

// Throws Unavailable naming ARATTAI_CREDENTIALS_KEY when secrets cannot be sealed.
void require_credentials_key(const http::Context& context);

// The OAuth `state`: "<marker>.<expiry>.<nonce>.<signature>", signed with
// keys::oauth_state(settings) over the workspace id, valid for 10 minutes. `marker` is
// "onboarding" for the onboarding screen's round trips and "settings" otherwise, so that the
// console can tell them apart without reading the signature.
inline constexpr int64_t kOAuthStateLifetimeSeconds = 600;
std::string issue_oauth_state(const http::Context& context, std::string_view workspace_id,
                              std::string_view marker);
bool verify_oauth_state(const http::Context& context, std::string_view state,
                        std::string_view workspace_id);

// PUBLIC_APP_URL + "/settings/arattai", or `requested` when it is an address on PUBLIC_APP_URL.
std::string oauth_redirect_uri(const http::Context& context, std::string_view requested);

}  // namespace vornic::arattai
