#pragma once
// Time-based one-time codes (RFC 6238): HMAC-SHA1, 30-second steps, 6 digits.
#include <cstdint>
#include <string>
#include <string_view>

namespace vornic::auth {

// The secret's bytes: upper-cased, blanks, "=" and "-" dropped, characters outside the base32
// alphabet skipped, bits collected most significant first.
std::string decode_totp_secret(std::string_view base32_secret);
// The 6-digit code of one time step for the secret's bytes.
std::string totp_code(std::string_view key, int64_t step);
// True when `code` (white space removed, exactly six digits) is the code of the current step,
// the one before or the one after.
bool verify_totp(std::string_view code, std::string_view base32_secret, int64_t now_seconds);

}  // namespace vornic::auth
