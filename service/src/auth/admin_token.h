#pragma once
// The platform administrator's self-contained signed token: base64url(JSON payload) + "." +
// base64url(HMAC-SHA256 over the payload part), with the key derived for administrator sessions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornic {
struct Settings;
namespace http {
struct Request;
}
}  // namespace vornic

namespace vornic::auth {

struct AdminClaims {
  std::string email;
  std::string role;  // always "super_admin"
  int64_t exp = 0;   // Unix seconds
};

inline constexpr int64_t kAdminSessionSeconds = 28800;
inline constexpr std::string_view kAdminCookie = "vornic_admin_session";

std::string sign_admin_session(std::string_view email, std::string_view key, int64_t now_seconds,
                               int64_t lifetime_seconds = kAdminSessionSeconds);
// Nothing for a forged, truncated, expired or malformed token. Never throws.
std::optional<AdminClaims> verify_admin_session(std::string_view token, std::string_view key,
                                                int64_t now_seconds);
// The token from the cookie, else from `Authorization: Bearer ...` (any letter case), verified
// with the administrator key; when administrator e-mails are configured the claim must be one.
std::optional<AdminClaims> read_admin_session(const http::Request& request,
                                              const Settings& settings, int64_t now_seconds);
// `Authorization: Bearer <CRON_SECRET>` exactly, compared in constant time; false when unset.
bool is_cron_bearer(const http::Request& request, const Settings& settings);
// True when the e-mail may act as the platform administrator under the configured list.
bool is_allowed_admin_email(const Settings& settings, std::string_view email);

}  // namespace vornic::auth
