#pragma once
// Forgotten passwords: a single-use link valid for one hour, sent by e-mail; the token is stored
// only as its SHA-256 hash.
#include <cstdint>
#include <string>
#include <string_view>

namespace vornic {
struct Settings;
class HttpClient;
namespace store {
class Db;
}
}  // namespace vornic

namespace vornic::auth {

inline constexpr int64_t kResetTokenSeconds = 3600;

// For an existing account: supersedes its unused links, stores a new one and e-mails it. An
// unknown e-mail writes and sends nothing. Throws NotFound for a frozen account and
// TooManyRequests past the attempt limits. `email` is normalised and well-formed.
void request_password_reset(store::Db& db, const Settings& settings, const HttpClient& http,
                            std::string_view email, std::string_view client_address,
                            int64_t now_ms);

// Consumes the link and sets the password; every session of the user ends. Throws BadRequest
// with the reset sentences and TooManyRequests past the attempt limits.
void reset_password(store::Db& db, const Settings& settings, std::string_view token,
                    std::string_view email, std::string_view password,
                    std::string_view client_address, int64_t now_seconds);

}  // namespace vornic::auth
