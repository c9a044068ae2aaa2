/*
 * Hashes passwords with argon2id and checks them against either stored form. verify_password picks
 * the check by the shape of the stored text and reports whether a fresh hash should be stored. It
 * writes nothing itself, so the caller has to save the result of hash_password.
 */
#include "auth/password.h"

#include <sodium.h>

#include <stdexcept>

#include "core/crypto.h"
#include "core/text.h"

namespace vornic::auth {

namespace {

// Interactive sign-in cost: two passes over 19 MiB.
constexpr unsigned long long kOpsLimit = 2;
constexpr size_t kMemLimit = 19ull * 1024 * 1024;

// The function-local static runs sodium_init once, even with concurrent first calls; a failed
// result is kept, so later calls throw too.
void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

bool is_legacy_hash(std::string_view stored) {
  if (stored.size() != 64) return false;
  for (char c : stored) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::string hash_password(std::string_view password) {
  ensure_sodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), kOpsLimit, kMemLimit) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return std::string(out);
}

std::string legacy_password_hash(std::string_view password, std::string_view salt) {
  return crypto::sha256_hex(std::string(password) + std::string(salt));
}

PasswordCheck verify_password(std::string_view candidate, std::string_view stored,
                              std::string_view legacy_salt) {
  PasswordCheck check;
  if (candidate.empty() || stored.empty()) return check;
  if (stored.starts_with("$argon2id$")) {
    ensure_sodium();
    std::string text(stored);  // libsodium wants a terminated string
    check.matches = crypto_pwhash_str_verify(text.c_str(), candidate.data(), candidate.size()) == 0;
    // Asked only after a match, because rehashing needs the correct password in hand.
    check.needs_rehash =
        check.matches && crypto_pwhash_str_needs_rehash(text.c_str(), kOpsLimit, kMemLimit) != 0;
    return check;
  }
  if (is_legacy_hash(stored)) {
    // is_legacy_hash also accepts upper-case digits, while the computed hash is lower case, hence
    // to_lower.
    check.matches =
        crypto::constant_time_equal(legacy_password_hash(candidate, legacy_salt), to_lower(stored));
    check.needs_rehash = check.matches;
  }
  return check;
}

}  // namespace vornic::auth
