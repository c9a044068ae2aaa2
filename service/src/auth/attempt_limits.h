#pragma once
// Limits on failed sign-in, two-factor and password-reset attempts, per account and per client
// address, counted in the store (`auth_attempts`) over a sliding window.
#include <cstdint>
#include <string>
#include <string_view>

namespace vornic::store {
class Db;
}

namespace vornic::auth {

struct AttemptScope {
  std::string_view name;      // "sign_in", "two_factor", "password_reset"
  std::string_view sentence;  // the 429 answer
};

inline constexpr AttemptScope kSignInAttempts{
    "sign_in", "Too many sign-in attempts. Please wait 15 minutes and try again."};
inline constexpr AttemptScope kTwoFactorAttempts{
    "two_factor",
    "Too many two-factor authentication attempts. Please wait 15 minutes and try again."};
inline constexpr AttemptScope kPasswordResetAttempts{
    "password_reset", "Too many password reset attempts. Please wait 15 minutes and try again."};
// Reset e-mails asked for: every request counts, whether or not the account exists.
inline constexpr AttemptScope kResetRequestAttempts{
    "reset_request", "Too many password reset requests. Please wait 15 minutes and try again."};

inline constexpr int64_t kAttemptWindowSeconds = 15 * 60;
inline constexpr int64_t kAccountAttemptLimit = 10;
// An office behind one address has several people who mistype.
inline constexpr int64_t kAddressAttemptLimit = 30;

// Throws TooManyRequests when the account (a normalised e-mail; may be empty) or the address
// has reached its limit within the window.
void check_attempts(store::Db& db, const AttemptScope& scope, std::string_view account,
                    std::string_view address, int64_t now_seconds);
// Counts one failure for the account and for the address.
void record_failed_attempt(store::Db& db, const AttemptScope& scope, std::string_view account,
                           std::string_view address, int64_t now_seconds);
// A success forgets the account's earlier failures (the address keeps its count).
void clear_account_attempts(store::Db& db, const AttemptScope& scope, std::string_view account);

}  // namespace vornic::auth
