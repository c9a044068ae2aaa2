/*
 * Stores failures as rows and counts them again at each check, so no counter has to be reset when
 * time passes. The three calls fit around an attempt: check before it, record when it fails, clear
 * when it succeeds. Accounts and addresses share the subject column, kept apart by a prefix, and
 * the caller supplies the time.
 */
#include "auth/attempt_limits.h"

#include "core/errors.h"
#include "store/db.h"

namespace vornic::auth {

namespace {

constexpr std::string_view kCount =
    "SELECT COUNT(*) FROM auth_attempts WHERE scope = ?1 AND subject = ?2 AND created_at > ?3";
constexpr std::string_view kInsert =
    "INSERT INTO auth_attempts (scope, subject, created_at) VALUES (?1, ?2, ?3)";
// Every failure drops whatever has left the window, so the table holds one window's failures.
constexpr std::string_view kPrune = "DELETE FROM auth_attempts WHERE created_at <= ?1";
constexpr std::string_view kAny =
    "SELECT EXISTS (SELECT 1 FROM auth_attempts WHERE scope = ?1 AND subject = ?2)";
constexpr std::string_view kClear = "DELETE FROM auth_attempts WHERE scope = ?1 AND subject = ?2";

std::string account_subject(std::string_view account) {
  return "account:" + std::string(account);
}
std::string address_subject(std::string_view address) {
  return "address:" + std::string(address);
}

int64_t count(store::Db& db, const AttemptScope& scope, const std::string& subject,
              int64_t now_seconds) {
  // At time 10000 the bound is 9100: a row from 9101 counts, one from 9100 does not, which matches
  // the <= in kPrune.
  return db.scalar_int(kCount, scope.name, subject, now_seconds - kAttemptWindowSeconds)
      .value_or(0);
}

}  // namespace

void check_attempts(store::Db& db, const AttemptScope& scope, std::string_view account,
                    std::string_view address, int64_t now_seconds) {
  // With nine recent failures an account may still try; with ten it is refused. An empty account
  // or address is skipped, so requests lacking one do not share a counter.
  bool limited = (!account.empty() && count(db, scope, account_subject(account), now_seconds) >=
                                          kAccountAttemptLimit) ||
                 (!address.empty() &&
                  count(db, scope, address_subject(address), now_seconds) >= kAddressAttemptLimit);
  if (limited) throw TooManyRequests(std::string(scope.sentence));
}

void record_failed_attempt(store::Db& db, const AttemptScope& scope, std::string_view account,
                           std::string_view address, int64_t now_seconds) {
  store::Transaction tx(db);
  // The prune has no scope filter, so a scope with a longer window than the others would lose rows
  // early. It shares a transaction with the inserts.
  db.execute(kPrune, now_seconds - kAttemptWindowSeconds);
  if (!account.empty()) db.execute(kInsert, scope.name, account_subject(account), now_seconds);
  if (!address.empty()) db.execute(kInsert, scope.name, address_subject(address), now_seconds);
  tx.commit();
}

void clear_account_attempts(store::Db& db, const AttemptScope& scope, std::string_view account) {
  if (account.empty()) return;
  // Reading first keeps the usual sign-in (nothing to forget) free of the store's write lock.
  std::string subject = account_subject(account);
  if (db.scalar_int(kAny, scope.name, subject).value_or(0)) db.execute(kClear, scope.name, subject);
}

}  // namespace vornic::auth
