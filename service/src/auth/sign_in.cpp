/*
 * Turns an e-mail and password, plus a second factor where the account has one on, into the user,
 * workspace and organization ids a session needs. Sign-in asks the attempt limits first, then
 * checks the account, the password and the second factor in that order. Wrong guesses are recorded
 * before the exception leaves, and the account's counters are cleared only after the checks have
 * passed. Each write to the user row repeats the value read earlier in its WHERE clause, so a
 * concurrent change is not overwritten. The second-factor check is callable on its own because
 * accepting an invitation uses it too.
 */
#include "auth/sign_in.h"

#include "auth/account_input.h"
#include "auth/attempt_limits.h"
#include "auth/password.h"
#include "auth/totp.h"
#include "auth/two_factor.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/log.h"
#include "core/settings.h"
#include "store/db.h"

namespace vornic::auth {

namespace {

constexpr std::string_view kUserByEmail =
    "SELECT id, email, COALESCE(password_hash, ''), is_frozen, two_factor_enabled "
    "FROM users WHERE email = ?1";
constexpr std::string_view kSecondFactor =
    "SELECT COALESCE(two_factor_secret, ''), two_factor_recovery_codes FROM users WHERE id = ?1";
// IS rather than = because the stored list may be NULL, and a comparison with = would then never
// match.
constexpr std::string_view kUseRecoveryCode =
    "UPDATE users SET two_factor_recovery_codes = ?2 WHERE id = ?1 "
    "AND two_factor_recovery_codes IS ?3";
// Matching the old hash keeps a password that was changed during this sign-in from being replaced
// by a hash of the previous one.
constexpr std::string_view kUpgradePassword =
    "UPDATE users SET password_hash = ?2 WHERE id = ?1 AND password_hash = ?3";
constexpr std::string_view kSealSecret =
    "UPDATE users SET two_factor_secret = ?2 WHERE id = ?1 AND two_factor_secret = ?3";
// A user in several workspaces lands in the one whose membership row has the lowest rowid. The
// LEFT JOIN keeps the membership even if its workspace row is gone; org_id is then NULL.
constexpr std::string_view kFirstMembership =
    "SELECT m.workspace_id, w.org_id FROM workspace_members m "
    "LEFT JOIN workspaces w ON w.id = m.workspace_id WHERE m.user_id = ?1 ORDER BY m.rowid LIMIT 1";
constexpr std::string_view kConnection =
    "SELECT webhook_verified, COALESCE(phone_number, '') FROM arattai_credentials "
    "WHERE workspace_id = ?1";

constexpr std::string_view kEmailRequired = "Email is required";
constexpr std::string_view kUnknownAccount =
    "No account found with this email address. Please check your credentials or register a new "
    "workspace.";
constexpr std::string_view kFrozen =
    "This account has been deactivated or frozen. Please contact support.";
constexpr std::string_view kPasswordRequired = "Password is required to sign in.";
constexpr std::string_view kWrongPassword =
    "Invalid email or password. Please verify your credentials.";
constexpr std::string_view kWrongCode =
    "Invalid two-factor authentication code. Please check your authenticator app or backup "
    "recovery codes.";

struct Account {
  std::string id, email, password_hash;
  bool frozen, two_factor;
};

// Stores a fresh slow hash for a password of the older form, and seals a TOTP secret kept in
// clear by older versions. Failures leave the account signed in with what it had.
void upgrade_credentials(store::Db& db, const Settings& settings, const Account& account,
                         std::string_view password) {
  try {
    db.execute(kUpgradePassword, account.id, hash_password(password), account.password_hash);
  } catch (const std::exception& e) {
    log::warn(std::string("[Login Authentication Exception]: password upgrade skipped: ") +
              e.what());
  }
}

// Does nothing when the secret is absent, already sealed, or cannot be sealed with the current
// settings. Errors are only logged, because the sign-in has already been proven at this point.
void seal_clear_secret(store::Db& db, const Settings& settings, std::string_view user_id) {
  try {
    auto secret = db.scalar_text(kSecondFactor, user_id);
    if (!secret || secret->empty() || is_sealed_secret(*secret) || !can_seal_two_factor(settings))
      return;
    db.execute(kSealSecret, user_id, seal_totp_secret(settings, *secret), *secret);
  } catch (const std::exception& e) {
    log::warn(std::string("[Login Authentication Exception]: secret sealing skipped: ") + e.what());
  }
}

}  // namespace

bool accept_second_factor(store::Db& db, const Settings& settings, std::string_view user_id,
                          std::string_view code, int64_t now_seconds) {
  // A recovery code is used up with a conditional write; when another sign-in changed the list
  // meanwhile, the list is read again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct Material {
      std::string secret;
      std::optional<std::string> codes;
    };
    auto material = db.first(
        kSecondFactor,
        [](const store::Row& r) {
          return Material{r.text(0), r.optional_text(1)};
        },
        user_id);
    if (!material) return false;
    // The TOTP code is tried on the first pass only. Later passes exist just to repeat a
    // recovery-code write that lost a race.
    if (attempt == 0 && !material->secret.empty()) {
      auto secret = open_totp_secret(settings, material->secret);
      if (!secret) {
        log::error(
            "[Login Authentication Exception]: the two-factor secret of " + std::string(user_id) +
            " cannot be opened (ARATTAI_CREDENTIALS_KEY missing or changed); only recovery codes "
            "are accepted");
      } else if (verify_totp(code, *secret, now_seconds)) {
        return true;
      }
    }
    // A NULL or empty column is parsed with an empty array as the fallback, so an account without
    // recovery codes ends in the false below.
    std::vector<std::string> hashes =
        stored_recovery_hashes(parse_stored_json(material->codes.value_or(""), Json::array()));
    auto index = find_recovery_code(hashes, code);
    if (!index) return false;
    hashes.erase(hashes.begin() + static_cast<std::ptrdiff_t>(*index));
    // The comparison uses the raw text read above, not the re-serialized list. If two sign-ins
    // present the same recovery code, one write changes 1 row and the other 0; the loser reads the
    // shortened list, no longer finds the code and gets false. After three lost writes the answer
    // is false as well.
    if (db.execute(kUseRecoveryCode, user_id, dump_json(Json(hashes)), material->codes) == 1) {
      return true;
    }
  }
  return false;
}

SignInResult sign_in(store::Db& db, const Settings& settings, const SignInRequest& request,
                     int64_t now_seconds) {
  if (request.email.empty()) throw BadRequest(std::string(kEmailRequired));
  check_attempts(db, kSignInAttempts, request.email, request.client_address, now_seconds);
  // Always throws, which is why the code after a failed check can go on to use the account or the
  // password without an else branch.
  auto fail = [&](const AttemptScope& scope, std::string_view sentence) {
    record_failed_attempt(db, scope, request.email, request.client_address, now_seconds);
    throw Unauthorized(std::string(sentence));
  };

  auto account = db.first(
      kUserByEmail,
      [](const store::Row& r) {
        return Account{r.text(0), r.text(1), r.text(2), r.boolean(3), r.boolean(4)};
      },
      request.email);
  if (!account) fail(kSignInAttempts, kUnknownAccount);
  // Frozen accounts and missing passwords are refused without counting an attempt, since no
  // password has been tried.
  if (account->frozen) throw Forbidden(std::string(kFrozen));
  // An account without a password gets one through the reset flow or an invitation.
  if (account->password_hash.empty()) fail(kSignInAttempts, kWrongPassword);
  if (!request.password || request.password->empty()) {
    throw BadRequest(std::string(kPasswordRequired));
  }
  // An overlong password counts as a wrong one and is turned away before the slow hash is
  // computed.
  if (char_count(*request.password) > kMaxPasswordChars) fail(kSignInAttempts, kWrongPassword);
  PasswordCheck check =
      verify_password(*request.password, account->password_hash, settings.password_salt);
  if (!check.matches) fail(kSignInAttempts, kWrongPassword);

  SignInResult result;
  result.email = account->email;
  result.user_id = account->id;
  if (account->two_factor) {
    // The password was right but no code came: the caller gets only the e-mail, the user id and
    // the flag. The sign-in counter is left as it is, because the sign-in is not complete yet.
    if (request.two_factor_code.empty()) {
      result.requires_two_factor = true;
      return result;
    }
    check_attempts(db, kTwoFactorAttempts, request.email, request.client_address, now_seconds);
    if (!accept_second_factor(db, settings, account->id, request.two_factor_code, now_seconds)) {
      fail(kTwoFactorAttempts, kWrongCode);
    }
    clear_account_attempts(db, kTwoFactorAttempts, request.email);
    seal_clear_secret(db, settings, account->id);
  }
  clear_account_attempts(db, kSignInAttempts, request.email);
  // The plain password is at hand only during a sign-in, so this is where an older hash can be
  // replaced.
  if (check.needs_rehash) upgrade_credentials(db, settings, *account, *request.password);

  auto membership = db.first(
      kFirstMembership,
      [](const store::Row& r) { return std::make_pair(r.text(0), r.optional_text(1)); },
      account->id);
  if (membership) {
    result.workspace_id = membership->first;
    // When the organization is unknown, an id is derived from the user: for user usr_7 it is
    // org_usr_7.
    result.org_id = membership->second.value_or("org_" + account->id);
  } else {
    // Such a session resolves to nothing until the user joins a workspace.
    result.workspace_id = "ws_" + account->id;
    result.org_id = "org_" + account->id;
  }
  // Only the side effect on the result matters here. With no credentials row the flag keeps its
  // default of false; a verified webhook or a non-empty phone number sets it.
  db.first(
      kConnection,
      [&](const store::Row& r) {
        result.arattai_connected = r.boolean(0) || !r.text(1).empty();
        return true;
      },
      result.workspace_id);
  return result;
}

}  // namespace vornic::auth
