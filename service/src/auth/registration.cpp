/*
 * Signs up a business by planning first and writing second. register_account looks up the e-mail
 * with find_user, lets plan_for choose between creating, replacing and reusing an account, and
 * hashes the password, all before it opens the transaction. Inside the transaction it reads the
 * account again and goes on only if same_state finds it unchanged. The user, organization,
 * workspace and membership rows then stand or fall together, while the brand profile and device
 * record may be missing. Refusals leave as exceptions, and the new ids come back in
 * RegisteredAccount.
 */
#include "auth/registration.h"

#include "auth/password.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "store/db.h"

namespace vornic::auth {

namespace {

// COALESCE turns a null freeze reason or password hash into an empty string, so ExistingUser
// compares plain values. The subquery counts memberships in the same read, which lets same_state
// notice one that was added or removed.
constexpr std::string_view kUserByEmail =
    "SELECT id, is_frozen, COALESCE(freeze_reason, ''), COALESCE(password_hash, ''), "
    "(SELECT COUNT(*) FROM workspace_members m WHERE m.user_id = users.id) "
    "FROM users WHERE email = ?1";
constexpr std::string_view kSlugTaken = "SELECT 1 FROM organizations WHERE slug = ?1";
constexpr std::string_view kDeleteMemberships = "DELETE FROM workspace_members WHERE user_id = ?1";
constexpr std::string_view kDeleteUser = "DELETE FROM users WHERE id = ?1";
constexpr std::string_view kInsertUser =
    "INSERT INTO users (id, email, password_hash, name, role, two_factor_enabled, is_frozen, "
    "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'OWNER', 0, 0, ?5, ?5)";
// An account that lost its last membership and proved its password keeps its id.
constexpr std::string_view kReuseUser = "UPDATE users SET name = ?2, updated_at = ?3 WHERE id = ?1";
constexpr std::string_view kInsertOrganization =
    "INSERT INTO organizations (id, name, slug, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?4)";
constexpr std::string_view kInsertWorkspace =
    "INSERT INTO workspaces (id, org_id, name, created_at) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kInsertMembership =
    "INSERT INTO workspace_members (id, workspace_id, user_id, email, name, role, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 'OWNER', ?6)";
constexpr std::string_view kInsertBrandProfile =
    "INSERT INTO brand_profiles (id, workspace_id, business_name, arattai_display_name, "
    "support_email, time_zone, cover_images, updated_at) "
    "VALUES (?1, ?2, ?3, ?3, ?4, 'UTC', '[]', ?5)";
constexpr std::string_view kInsertDevice =
    "INSERT INTO user_sessions (id, user_id, device_name, browser, os, ip_address, is_current, "
    "last_active_at, created_at) VALUES (?1, ?2, 'Primary Device', ?3, 'Web', ?4, 1, ?5, ?5)";

constexpr std::string_view kSuspended =
    "This account has been suspended or banned. Please contact support for assistance.";
constexpr std::string_view kExists =
    "An account with this email address already exists. Please sign in instead.";
constexpr std::string_view kDuplicate =
    "An account or organization with these details already exists. Please sign in instead.";

struct ExistingUser {
  std::string id;
  bool frozen = false;
  std::string freeze_reason;
  std::string password_hash;
  int64_t memberships = 0;

  // Tells a closure by the owner from a suspension by the platform. A frozen account with no
  // reason at all counts as closed by the owner; a reason outside the two listed ones means
  // suspended.
  bool closed_by_owner() const {
    return frozen && (freeze_reason.empty() || freeze_reason == "USER_REQUESTED_DELETION" ||
                      freeze_reason == "USER_DELETED");
  }
  // Covers each value that plan_for bases its choice on. For example, a password changed between
  // the two reads gives another hash, so a reuse proved with the old password no longer goes
  // through.
  bool same_state(const ExistingUser& other) const {
    return id == other.id && frozen == other.frozen && freeze_reason == other.freeze_reason &&
           password_hash == other.password_hash && memberships == other.memberships;
  }
};

std::optional<ExistingUser> find_user(store::Db& db, std::string_view email) {
  return db.first(
      kUserByEmail,
      [](const store::Row& r) {
        return ExistingUser{r.text(0), r.boolean(1), r.text(2), r.text(3), r.integer(4)};
      },
      email);
}

// kCreate and kReplaceClosed both insert a new user row with a new id; kReuse keeps the row and
// its password hash and changes just the name and update time.
enum class Plan { kCreate, kReplaceClosed, kReuse };

// What to do with the account already registered under the e-mail, if any.
Plan plan_for(const std::optional<ExistingUser>& existing, const Registration& registration,
              const Settings& settings) {
  if (!existing) return Plan::kCreate;
  // This check must come before the general frozen check, which would otherwise answer owners
  // returning after a closure with the suspension message.
  if (existing->closed_by_owner()) return Plan::kReplaceClosed;
  if (existing->frozen) throw Forbidden(std::string(kSuspended));
  // An active account is never taken over; one without any membership may start a new
  // organization when its own password is given.
  if (existing->memberships == 0 && registration.password &&
      verify_password(*registration.password, existing->password_hash, settings.password_salt)
          .matches) {
    return Plan::kReuse;
  }
  // A wrong or absent password gets the same answer as an account that still has memberships.
  throw Conflict(std::string(kExists));
}

// Prepends the remainders of repeated division, so the highest digit ends up first: 71 gives "z"
// (35), then "1", thus "1z". Zero and negative values give "0".
std::string base36(int64_t value) {
  static constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (value <= 0) return "0";
  std::string out;
  while (value > 0) {
    out.insert(out.begin(), digits[value % 36]);
    value /= 36;
  }
  return out;
}

// Caller holds the write transaction, so the slug stays free until the insert.
std::string free_slug(store::Db& db, const std::string& base, int64_t now_ms) {
  std::string time = base36(now_ms);
  // Candidates run from the plainest to the longest. For base "acme" at 1700000000000 ms, which is
  // "loyw3v28" in base 36, they are "acme", "acme-3v28" and "acme-loyw3v28". The size check keeps
  // substr in range when the time has fewer than four digits.
  std::string candidates[] = {base, base + "-" + time.substr(time.size() > 4 ? time.size() - 4 : 0),
                              base + "-" + time};
  for (const auto& slug : candidates) {
    if (!db.scalar_int(kSlugTaken, slug)) return slug;
  }
  // Reached when all three candidates are taken; it draws six random characters per round until a
  // slug is free.
  for (;;) {
    std::string slug = base + "-" + crypto::random_base36(6);
    if (!db.scalar_int(kSlugTaken, slug)) return slug;
  }
}

}  // namespace

std::string organization_slug(std::string_view workspace_name, int64_t now_ms) {
  std::string slug;
  for (char raw : workspace_name) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
    // Tests byte by byte for ASCII letters and digits, so the bytes of an accented letter act as
    // separators.
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      slug.push_back(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.empty()) slug = "org-" + base36(now_ms);
  return slug;
}

RegisteredAccount register_account(store::Db& db, const Settings& settings,
                                   const Registration& registration, int64_t now_ms) {
  // The slow work (the password hash, checking a reused account's password) happens before the
  // write transaction; inside it the account is read again and must still be as planned.
  std::optional<ExistingUser> existing = find_user(db, registration.email);
  Plan plan = plan_for(existing, registration, settings);
  // Stays empty for a reused account, whose stored hash is not rewritten, and for a registration
  // without a password.
  std::string password_hash =
      plan != Plan::kReuse && registration.password && !registration.password->empty()
          ? hash_password(*registration.password)
          : std::string();

  // Ids and slugs are built from milliseconds, while the time columns get whole seconds:
  // 1700000000123 is stored as 1700000000.
  int64_t now = now_ms / 1000;
  RegisteredAccount account;
  try {
    store::Transaction tx(db);
    std::optional<ExistingUser> current = find_user(db, registration.email);
    // If an account was found before, it must still be there with the same state; if none was
    // found, there must still be none. Without this test, a plan made from the first read could
    // delete or reuse an account that has since changed.
    bool unchanged = existing ? current && current->same_state(*existing) : !current;
    if (!unchanged) {
      // Someone registered or changed this account meanwhile.
      if (current && current->frozen && !current->closed_by_owner()) {
        throw Forbidden(std::string(kSuspended));
      }
      throw Conflict(std::string(kExists));
    }

    if (plan == Plan::kReplaceClosed) {
      // The closed account goes with its memberships; its cascade removes its device records
      // and reset tokens.
      db.execute(kDeleteMemberships, existing->id);
      // The old row goes before the insert below, so the e-mail belongs to one user row when the
      // new account is written.
      db.execute(kDeleteUser, existing->id);
    }
    if (plan == Plan::kReuse) {
      account.user_id = existing->id;
      db.execute(kReuseUser, account.user_id, registration.name, now);
    } else {
      account.user_id = ids::random_then_time("usr_", now_ms);
      db.execute(kInsertUser, account.user_id, registration.email, password_hash, registration.name,
                 now);
    }

    account.org_id = ids::random_then_time("org_", now_ms);
    account.workspace_id = ids::random_then_time("ws_", now_ms);
    std::string slug =
        free_slug(db, organization_slug(registration.workspace_name, now_ms), now_ms);
    // Rows go in from the outside inwards: the workspace names the organization, and the
    // membership names both the workspace and the user.
    db.execute(kInsertOrganization, account.org_id, registration.workspace_name, slug, now);
    db.execute(kInsertWorkspace, account.workspace_id, account.org_id, registration.workspace_name,
               now);
    db.execute(kInsertMembership, ids::random("mem_", 7), account.workspace_id, account.user_id,
               registration.email, registration.name, now);
    // The account works without these two; a failure of either leaves the rest in place.
    try {
      // The inner catch keeps a store error away from the outer one, which would end the whole
      // sign-up.
      db.execute(kInsertBrandProfile, ids::random("brand_", 7), account.workspace_id,
                 registration.workspace_name, registration.email, now);
    } catch (const store::Error& e) {
      log::warn(std::string("[Register API Error]: brand profile not written: ") + e.what());
    }
    try {
      std::string browser = registration.user_agent.empty()
                                ? "Web Client"
                                : utf8_truncate(registration.user_agent, 50);
      db.execute(kInsertDevice, ids::random("ses_", 9), account.user_id, browser,
                 registration.client_address, now);
    } catch (const store::Error& e) {
      log::warn(std::string("[Register API Error]: device record not written: ") + e.what());
    }
    // The commit comes after the two optional inserts, so other connections see the new account
    // with whatever was written of them.
    tx.commit();
  } catch (const store::Error& e) {
    // A uniqueness clash in one of the required inserts becomes a message the user can act on,
    // with the store's text passed separately. Other store errors go on unchanged.
    if (e.is_unique_violation()) throw ServerError(std::string(kDuplicate), e.what());
    throw;
  }
  return account;
}

}  // namespace vornic::auth
