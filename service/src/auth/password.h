#pragma once
// Account passwords: a slow, salted argon2id hash in libsodium's self-describing form
// ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"). The older form, 64 lower-case hex of
// SHA-256(password + PASSWORD_SALT), still verifies and is replaced at the next sign-in.
#include <string>
#include <string_view>

namespace vornic::auth {

// The argon2id hash of a password. Costs a few tens of milliseconds and ~19 MiB of memory.
std::string hash_password(std::string_view password);
// The older form: 64 lower-case hex of SHA-256(password + salt).
std::string legacy_password_hash(std::string_view password, std::string_view salt);

struct PasswordCheck {
  bool matches = false;
  // The stored form is the older one, or argon2id with other parameters: store a fresh hash.
  bool needs_rehash = false;
};
// False when either side is empty or the stored text is neither form.
PasswordCheck verify_password(std::string_view candidate, std::string_view stored,
                              std::string_view legacy_salt);

}  // namespace vornic::auth
