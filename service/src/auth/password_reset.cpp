/*
 * Issues password reset links and redeems them. A request stores the hash of a new token and mails
 * the token itself inside a link; the reset hashes the token it is given and looks for that row
 * together with the e-mail. Both paths pass through the attempt limits first. A successful reset
 * consumes the row, sets the password and ends the user's sessions in one transaction.
 */
#include "auth/password_reset.h"

#include "auth/attempt_limits.h"
#include "auth/password.h"
#include "auth/profile.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "email/email.h"
#include "store/db.h"

namespace vornic::auth {

namespace {

constexpr std::string_view kUserByEmail =
    "SELECT id, email, name, is_frozen FROM users WHERE email = ?1";
constexpr std::string_view kSupersede =
    "UPDATE password_reset_tokens SET used = 1 WHERE user_id = ?1 AND used = 0";
constexpr std::string_view kInsertToken =
    "INSERT INTO password_reset_tokens (id, user_id, email, token, expires_at, used, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6)";
constexpr std::string_view kTokenRow =
    "SELECT id, user_id, used, expires_at FROM password_reset_tokens "
    "WHERE token = ?1 AND email = ?2";
// The "used = 0" condition makes the affected-row count the proof of who consumed the link: 1 for
// the winner, 0 for a later caller.
constexpr std::string_view kConsume =
    "UPDATE password_reset_tokens SET used = 1 WHERE id = ?1 AND used = 0";
constexpr std::string_view kSetPassword =
    "UPDATE users SET password_hash = ?2, updated_at = ?3 WHERE id = ?1";

constexpr std::string_view kInvalid = "Invalid password reset token. Please request a new link.";
constexpr std::string_view kUsed =
    "This password reset link has already been used. Please request a new link.";
constexpr std::string_view kExpired =
    "This password reset link has expired. Please request a new link.";

}  // namespace

void request_password_reset(store::Db& db, const Settings& settings, const HttpClient& http,
                            std::string_view email, std::string_view client_address,
                            int64_t now_ms) {
  // Attempts, expiry and creation times are in seconds; the row id below still takes the
  // milliseconds.
  int64_t now = now_ms / 1000;
  // Every request counts, known e-mail or not, so the limit tells nothing about accounts.
  check_attempts(db, kResetRequestAttempts, email, client_address, now);
  record_failed_attempt(db, kResetRequestAttempts, email, client_address, now);

  struct User {
    std::string id, email, name;
    bool frozen;
  };
  auto user = db.first(
      kUserByEmail,
      [](const store::Row& r) {
        return User{r.text(0), r.text(1), r.text(2), r.boolean(3)};
      },
      email);
  // Returns silently, so the caller cannot tell this from a sent link.
  if (!user) return;
  if (user->frozen) {
    throw NotFound("Account does not exist. Please check your email or register a new workspace.");
  }

  std::string hex;
  for (char c : crypto::random_uuid()) {
    if (c != '-') hex.push_back(c);
  }
  std::string token = "rst_" + hex;
  {
    // Superseding and inserting commit together, so a failed insert is not committed as a loss of
    // the older links.
    store::Transaction tx(db);
    db.execute(kSupersede, user->id);
    db.execute(kInsertToken, ids::timed("prt_", now_ms, 5), user->id, user->email,
               crypto::sha256_hex(token), now + kResetTokenSeconds, now);
    tx.commit();
  }
  std::string link = settings.public_origin() + "/reset-password?token=" + token +
                     "&email=" + uri_component_encode(user->email);
  email::EmailSendResult sent = email::send_password_reset_email(
      db, settings, http, {user->email, user->name.empty() ? "Customer" : user->name, link, 60});
  // The token row is already committed here; a delivery failure is logged and does not reach the
  // caller.
  if (!sent.success) log::warn("[Password Reset Email Delivery Notice]: " + sent.error);
}

void reset_password(store::Db& db, const Settings& settings, std::string_view token,
                    std::string_view email, std::string_view password,
                    std::string_view client_address, int64_t now_seconds) {
  check_attempts(db, kPasswordResetAttempts, email, client_address, now_seconds);
  // Counts the failure, then throws, so it never returns. The checks below rely on that when they
  // dereference row.
  auto refuse = [&](std::string_view sentence) {
    record_failed_attempt(db, kPasswordResetAttempts, email, client_address, now_seconds);
    throw BadRequest(std::string(sentence));
  };
  struct TokenRow {
    std::string id, user_id;
    bool used;
    int64_t expires_at;
  };
  auto row = db.first(
      kTokenRow,
      [](const store::Row& r) {
        return TokenRow{r.text(0), r.text(1), r.boolean(2), r.integer(3)};
      },
      crypto::sha256_hex(token), email);
  if (!row) refuse(kInvalid);
  if (row->used) refuse(kUsed);
  // A link stored at second 1000 expires at 4600: it is still accepted at 4600 and refused at
  // 4601.
  if (row->expires_at < now_seconds) refuse(kExpired);

  // The slow hash is computed before the transaction opens, so the transaction does not stay open
  // for that time.
  std::string hash = hash_password(password);
  store::Transaction tx(db);
  // Single use even when two resets race: only one of them consumes the link.
  if (db.execute(kConsume, row->id) != 1) throw BadRequest(std::string(kUsed));
  db.execute(kSetPassword, row->user_id, hash, now_seconds);
  end_all_sessions(db, row->user_id);
  tx.commit();
  clear_account_attempts(db, kPasswordResetAttempts, email);
  // Wrong passwords tried before the reset should not keep the user from signing in with the new
  // one.
  clear_account_attempts(db, kSignInAttempts, email);
  log::info("[Password Reset] Successfully updated password for user " + row->user_id + " (" +
            std::string(email) + ")");
}

}  // namespace vornic::auth
