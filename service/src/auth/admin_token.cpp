/*
 * Issues and checks the administrator's token, and separately the fixed bearer secret of scheduled
 * calls. No session is stored: the token carries its own expiry, and the signature vouches for it.
 * For a request, read_admin_session finds the token, has it verified, and then compares its e-mail
 * with the current settings, so a change to the configured list also affects tokens issued
 * earlier.
 */
#include "auth/admin_token.h"

#include "core/crypto.h"
#include "core/json.h"
#include "core/settings.h"
#include "core/text.h"
#include "http/request.h"

namespace vornic::auth {

std::string sign_admin_session(std::string_view email, std::string_view key, int64_t now_seconds,
                               int64_t lifetime_seconds) {
  Json payload = Json::object();
  payload["email"] = normalize_email(email);
  payload["role"] = "super_admin";
  payload["exp"] = now_seconds + lifetime_seconds;
  std::string body = crypto::base64url_encode(dump_json(payload));
  // The signature covers the encoded text rather than the JSON, so it can be checked before
  // anything is decoded.
  return body + "." + crypto::base64url_encode(crypto::hmac_sha256(key, body));
}

std::optional<AdminClaims> verify_admin_session(std::string_view token, std::string_view key,
                                                int64_t now_seconds) {
  try {
    if (key.empty()) return std::nullopt;
    size_t dot = token.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view body = token.substr(0, dot);
    std::string_view rest = token.substr(dot + 1);
    // Stops at a second full stop: "a.b.c" is judged on body "a" and signature "b".
    std::string_view signature = rest.substr(0, rest.find('.'));
    if (body.empty() || signature.empty()) return std::nullopt;
    auto given = crypto::base64url_decode(signature);
    if (!given) return std::nullopt;
    // Must come before the body is decoded and parsed, so that only text signed with this key
    // reaches the JSON parser.
    if (!crypto::constant_time_equal(crypto::hmac_sha256(key, body), *given)) return std::nullopt;
    auto decoded = crypto::base64url_decode(body);
    if (!decoded) return std::nullopt;
    Json payload = Json::parse(*decoded, nullptr, false);
    // A failed parse yields a value that is not an object. The size test, with the three lookups
    // below, admits exactly email, role and exp.
    if (!payload.is_object() || payload.size() != 3) return std::nullopt;
    auto email = json_string(payload, "email");
    auto role = json_string(payload, "role");
    auto exp = payload.find("exp");
    if (!email || email->empty() || role != "super_admin") return std::nullopt;
    if (exp == payload.end() || !exp->is_number_integer()) return std::nullopt;
    int64_t expires = exp->get<int64_t>();
    // The expiry second itself still counts: exp 1000 passes at 1000 and fails at 1001.
    if (expires < now_seconds) return std::nullopt;
    return AdminClaims{*email, *role, expires};
  } catch (...) {
    return std::nullopt;
  }
}

bool is_allowed_admin_email(const Settings& settings, std::string_view email) {
  std::string wanted = normalize_email(email);
  bool configured = false;
  // Both settings are comma-separated and act as one list; blank entries are skipped and do not
  // count as configured.
  for (const auto& list : {settings.super_admin_allowed_emails, settings.super_admin_email}) {
    for (const auto& entry : split(list, ',')) {
      std::string allowed = normalize_email(entry);
      if (allowed.empty()) continue;
      configured = true;
      if (allowed == wanted) return true;
    }
  }
  return !configured;
}

std::optional<AdminClaims> read_admin_session(const http::Request& request,
                                              const Settings& settings, int64_t now_seconds) {
  // The cookie wins. The header is read only when the cookie is empty, so an expired cookie is not
  // rescued by a good bearer token.
  std::string token = request.cookie(kAdminCookie);
  if (token.empty()) {
    const std::string header = request.header("authorization");
    std::string_view authorization = trim(header);
    if (starts_with_icase(authorization, "bearer")) {
      token = std::string(trim(authorization.substr(6)));
    }
  }
  if (token.empty()) return std::nullopt;
  auto claims = verify_admin_session(token, keys::admin_session(settings), now_seconds);
  if (!claims || !is_allowed_admin_email(settings, claims->email)) return std::nullopt;
  return claims;
}

bool is_cron_bearer(const http::Request& request, const Settings& settings) {
  // Without this test an unset secret would make the bare text "Bearer " the expected header.
  if (settings.cron_secret.empty()) return false;
  return crypto::constant_time_equal(request.header("authorization"),
                                     "Bearer " + settings.cron_secret);
}

}  // namespace vornic::auth
