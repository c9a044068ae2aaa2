/*
 * Prepares two-factor secrets and recovery codes for storage and reads them back. TOTP secrets are
 * sealed reversibly, because the code check needs the original, while recovery codes are only ever
 * compared and so are hashed. Both readers also accept entries stored in clear, and tell the forms
 * apart by their prefix.
 */
#include "auth/two_factor.h"

#include <cctype>

#include "core/crypto.h"
#include "core/errors.h"
#include "core/settings.h"

namespace vornic::auth {

namespace {

constexpr std::string_view kHashPrefix = "sha256:";

// An empty result means no key is configured. seal_totp_secret turns that into an error,
// open_totp_secret into no value.
std::string two_factor_key(const Settings& settings) {
  if (settings.arattai_credentials_key.empty()) return {};
  // The label is part of the key: with another label, secrets already sealed would no longer open.
  return crypto::derive_key(settings.arattai_credentials_key, "vornic/two-factor");
}

}  // namespace

bool can_seal_two_factor(const Settings& settings) {
  return !settings.arattai_credentials_key.empty();
}

std::string seal_totp_secret(const Settings& settings, std::string_view secret) {
  std::string key = two_factor_key(settings);
  if (key.empty()) {
    throw Unavailable(
        "Two-factor authentication cannot be changed right now: the service has no key for "
        "secrets at rest. Please contact support.",
        "ARATTAI_CREDENTIALS_KEY is not set");
  }
  return crypto::seal(key, secret);
}

bool is_sealed_secret(std::string_view stored) {
  return crypto::is_sealed(stored);
}

std::optional<std::string> open_totp_secret(const Settings& settings, std::string_view stored) {
  if (stored.empty()) return std::nullopt;
  if (!crypto::is_sealed(stored)) return std::string(stored);
  std::string key = two_factor_key(settings);
  if (key.empty()) return std::nullopt;
  return crypto::open(key, stored);
}

// "ab-12 cd" becomes "AB12CD". Hashing and matching both go through here, so a change to this rule
// would orphan the stored hashes.
std::string normalize_recovery_code(std::string_view code) {
  std::string out;
  for (char c : code) {
    if (c == '-' || std::isspace(static_cast<unsigned char>(c))) continue;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

std::string hash_recovery_code(std::string_view code) {
  return std::string(kHashPrefix) + crypto::sha256_hex(normalize_recovery_code(code));
}

// Entries that are not strings, or are blank once normalised, are left out. Positions in the
// result can therefore differ from those in the stored array, and find_recovery_code's index
// refers to the result.
std::vector<std::string> stored_recovery_hashes(const Json& stored) {
  std::vector<std::string> hashes;
  if (!stored.is_array()) return hashes;
  for (const auto& entry : stored) {
    if (!entry.is_string()) continue;
    const std::string& text = entry.get_ref<const std::string&>();
    if (text.starts_with(kHashPrefix)) {
      hashes.push_back(text);
    } else if (!normalize_recovery_code(text).empty()) {
      hashes.push_back(hash_recovery_code(text));
    }
  }
  return hashes;
}

std::optional<size_t> find_recovery_code(const std::vector<std::string>& hashes,
                                         std::string_view code) {
  // A blank code is turned away before hashing, since even an empty text has a valid hash.
  if (normalize_recovery_code(code).empty()) return std::nullopt;
  std::string wanted = hash_recovery_code(code);
  for (size_t i = 0; i < hashes.size(); ++i) {
    if (crypto::constant_time_equal(hashes[i], wanted)) return i;
  }
  return std::nullopt;
}

}  // namespace vornic::auth
