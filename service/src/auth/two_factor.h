#pragma once
// Two-factor material at rest: the TOTP secret sealed with a key derived from
// ARATTAI_CREDENTIALS_KEY for this purpose, recovery codes kept as SHA-256 hashes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vornic {
struct Settings;
}

namespace vornic::auth {

// True when secrets at rest can be sealed (ARATTAI_CREDENTIALS_KEY is configured).
bool can_seal_two_factor(const Settings& settings);
// The stored form of a TOTP secret; throws Unavailable when no key is configured.
std::string seal_totp_secret(const Settings& settings, std::string_view secret);
// The base32 secret from its stored form. A secret stored in clear by older versions is
// answered as it is; a sealed one that cannot be opened (key missing or changed) is nothing.
std::optional<std::string> open_totp_secret(const Settings& settings, std::string_view stored);
bool is_sealed_secret(std::string_view stored);

// Recovery codes compare without "-" and white space, case-insensitively.
std::string normalize_recovery_code(std::string_view code);
// "sha256:" + hex of the normalised code.
std::string hash_recovery_code(std::string_view code);
// The stored list (entries hashed, or in clear from older versions) as hashes.
std::vector<std::string> stored_recovery_hashes(const Json& stored);
// Index of the entry that `code` matches, or nothing.
std::optional<size_t> find_recovery_code(const std::vector<std::string>& hashes,
                                         std::string_view code);

}  // namespace vornic::auth
