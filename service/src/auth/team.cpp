/*
 * Keeps the member rows of a workspace through their life: an invitation inserts a row with a
 * placeholder user id and the hash of a secret, and acceptance swaps in the real user id and
 * clears the hash. The secret itself travels only in the signed token, so a row and a link belong
 * together exactly as long as the hash matches. Inviting, removing and accepting each do their
 * writes in one transaction, and the rules about owners are checked inside it. Accepting checks
 * credentials before that transaction and therefore reads the invitation and the account again
 * once it is open.
 */
#include "auth/team.h"

#include "auth/account_input.h"
#include "auth/attempt_limits.h"
#include "auth/password.h"
#include "auth/sign_in.h"
#include "core/errors.h"
#include "core/ids.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/time.h"
#include "store/db.h"

namespace vornic::auth {

namespace {

// The avatar is looked up by user id first and by e-mail second. The second lookup serves pending
// members, whose placeholder id names no user although an account with that e-mail may exist.
constexpr std::string_view kMembersOfWorkspace =
    "SELECT m.id, m.workspace_id, m.user_id, m.email, m.name, m.role, m.created_at, "
    "COALESCE((SELECT u.avatar_url FROM users u WHERE u.id = m.user_id), "
    "(SELECT u.avatar_url FROM users u WHERE u.email = m.email)) "
    "FROM workspace_members m WHERE m.workspace_id = ?1 ORDER BY m.rowid";
constexpr std::string_view kMemberByEmail =
    "SELECT id, workspace_id, user_id, email, name, role, created_at FROM workspace_members "
    "WHERE workspace_id = ?1 AND email = ?2 ORDER BY rowid LIMIT 1";
constexpr std::string_view kMemberById =
    "SELECT id, workspace_id, user_id, email, name, role, created_at FROM workspace_members "
    "WHERE workspace_id = ?1 AND id = ?2";
// Owners who have not accepted yet are left out, since they cannot run the workspace. The escape
// makes the underscore literal; unescaped it would match any single character.
constexpr std::string_view kActiveOwnerCount =
    "SELECT COUNT(*) FROM workspace_members WHERE workspace_id = ?1 AND role = 'OWNER' "
    "AND user_id NOT LIKE 'pending\\_%' ESCAPE '\\'";
// Overwriting the hash is what voids earlier links: their secret no longer matches the row in
// kInvitedRow.
constexpr std::string_view kRefreshInvitedMember =
    "UPDATE workspace_members SET name = ?3, role = ?4, invite_secret_hash = ?5 "
    "WHERE workspace_id = ?1 AND id = ?2";
constexpr std::string_view kInsertPendingMember =
    "INSERT INTO workspace_members (id, workspace_id, user_id, email, name, role, created_at, "
    "invite_secret_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr std::string_view kDeleteMember =
    "DELETE FROM workspace_members WHERE workspace_id = ?1 AND id = ?2";
constexpr std::string_view kWorkspaceName = "SELECT name FROM workspaces WHERE id = ?1";

constexpr std::string_view kUserForAcceptance =
    "SELECT id, name, COALESCE(password_hash, ''), is_frozen, two_factor_enabled FROM users "
    "WHERE email = ?1";
constexpr std::string_view kInsertUser =
    "INSERT INTO users (id, email, password_hash, name, role, two_factor_enabled, is_frozen, "
    "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 0, 0, ?6, ?6)";
constexpr std::string_view kInvitedRow =
    "SELECT role FROM workspace_members WHERE id = ?1 AND workspace_id = ?2 "
    "AND invite_secret_hash = ?3";
constexpr std::string_view kOtherMembershipOfUser =
    "SELECT role FROM workspace_members WHERE workspace_id = ?1 AND user_id = ?2 AND id <> ?3";
// With the hash set to NULL, the equality test in kInvitedRow can no longer succeed, so a link
// works once.
constexpr std::string_view kConsumeInvitation =
    "UPDATE workspace_members SET user_id = ?3, name = ?4, invite_secret_hash = NULL "
    "WHERE id = ?1 AND workspace_id = ?2";
constexpr std::string_view kWorkspaceForSession =
    "SELECT w.name, w.org_id, COALESCE((SELECT c.webhook_verified FROM arattai_credentials c "
    "WHERE c.workspace_id = w.id), 0) FROM workspaces w WHERE w.id = ?1";

// The invitation page asks for at least six characters.
constexpr size_t kMinInvitePasswordChars = 6;

constexpr std::string_view kLastOwner =
    "A workspace must keep at least one owner: the last owner cannot be removed or demoted.";
constexpr std::string_view kBadCredentials =
    "Invalid email or password. Please verify your credentials.";

// Relies on the column order shared by the three member queries. Only the listing query selects an
// eighth column, the avatar; for the others avatarUrl stays unset.
Member read_member(const store::Row& r) {
  Member m;
  m.id = r.text(0);
  m.workspaceId = r.text(1);
  m.userId = r.text(2);
  m.email = r.text(3);
  m.name = r.text(4);
  m.role = r.text(5);
  m.createdAt = r.integer(6);
  if (r.columns() > 7) m.avatarUrl = r.optional_text(7);
  return m;
}

// Both callers use this inside their open transaction, so the count and the write that depends on
// it belong together.
int64_t active_owner_count(store::Db& db, const std::string& workspace_id) {
  return db.scalar_int(kActiveOwnerCount, workspace_id).value_or(0);
}

}  // namespace

// The prefix must stay in step with the id made in invite_member and the pattern in
// kActiveOwnerCount.
bool is_pending_member(const Member& member) {
  return member.userId.starts_with("pending_");
}

Json member_json(const Member& m, bool with_avatar) {
  Json json = {{"id", m.id},
               {"workspaceId", m.workspaceId},
               {"userId", m.userId},
               {"email", m.email},
               {"name", m.name},
               {"role", m.role},
               {"createdAt", iso_from_seconds(m.createdAt)}};
  if (with_avatar) {
    // An empty URL is written as null, the same as a missing one. Without with_avatar the key is
    // left out altogether.
    json["avatarUrl"] = m.avatarUrl && !m.avatarUrl->empty() ? Json(*m.avatarUrl) : Json(nullptr);
  }
  return json;
}

std::vector<Member> list_members(store::Db& db, const std::string& workspace_id) {
  std::vector<Member> members;
  db.each(
      kMembersOfWorkspace, [&](const store::Row& r) { members.push_back(read_member(r)); },
      workspace_id);
  return members;
}

// Case and surrounding blanks are ignored, so " admin " gives ADMIN. An inviter who is not an
// owner and asks for OWNER falls through to the last error, which names only the roles open to
// them.
std::string invitation_role(const std::string& requested, const std::string& inviter_role) {
  std::string role = to_upper(trim(requested));
  if (role.empty()) return "AGENT";
  if (role == "AGENT" || role == "ADMIN") return role;
  if (role == "OWNER" && inviter_role == "OWNER") return role;
  if (inviter_role == "OWNER") throw BadRequest("Role must be AGENT, ADMIN or OWNER.");
  throw BadRequest("Role must be AGENT or ADMIN.");
}

Invitation invite_member(store::Db& db, const Settings& settings, const SessionContext& inviter,
                         const InviteRequest& request, int64_t now_ms) {
  std::string name(trim(request.name));
  std::string email = normalize_email(request.email);
  if (name.empty() || email.empty()) throw BadRequest("Name and email are required");
  if (char_count(email) > kMaxEmailChars || !looks_like_email(email)) {
    throw BadRequest("Please enter a valid email address.");
  }
  require_at_most(name, kMaxNameChars, "Name must be at most 120 characters.");
  std::string role = invitation_role(request.role, inviter.role);
  // Obtained before the transaction opens, so a failure here leaves no member row behind.
  std::string key = require_invite_key(settings);

  const std::string& ws = inviter.workspaceId;
  // The clear secret goes into the token and only its hash into the database, so a link cannot be
  // rebuilt from the row; sending it again means inviting again.
  std::string secret = new_invite_secret();
  // Member and expiry times are in whole seconds: 1700000000999 ms becomes 1700000000.
  int64_t now = now_ms / 1000;
  Member member;

  store::Transaction tx(db);
  // One row per e-mail is reused instead of adding a second. The refresh leaves the user id alone,
  // so a member who has already joined stays joined and gets the new name and role at once.
  if (auto existing = db.first(kMemberByEmail, read_member, ws, email)) {
    member = *existing;
    // An inviter who is not an owner can never have OWNER as the resolved role, so any
    // re-invitation of an owner by such an inviter counts as an owner change and is refused.
    bool owner_change = member.role == "OWNER" && role != "OWNER";
    if (owner_change && inviter.role != "OWNER") {
      throw Forbidden("Only a workspace owner can change the role of an owner.");
    }
    // A count of 1 means this member is the only active owner. A pending owner is not part of the
    // count and may be demoted freely.
    if (owner_change && !is_pending_member(member) && active_owner_count(db, ws) <= 1) {
      throw Forbidden(std::string(kLastOwner));
    }
    db.execute(kRefreshInvitedMember, ws, member.id, name, role, invite_secret_hash(secret));
    member.name = name;
    member.role = role;
  } else {
    member.id = ids::timed("mem_", now_ms, 4);
    member.workspaceId = ws;
    member.userId = ids::timed("pending_", now_ms, 4);
    member.email = email;
    member.name = name;
    member.role = role;
    member.createdAt = now;
    db.execute(kInsertPendingMember, member.id, ws, member.userId, email, name, role, now,
               invite_secret_hash(secret));
  }
  std::string workspace_name = db.scalar_text(kWorkspaceName, ws).value_or("");
  tx.commit();

  // The session's workspace name stands in when the row is missing or its name is empty, and a
  // fixed label when that is empty too.
  if (workspace_name.empty()) workspace_name = inviter.workspaceName;
  if (workspace_name.empty()) workspace_name = "Team Workspace";

  Invitation invitation;
  invitation.member = member;
  auto& p = invitation.payload;
  p.workspaceId = ws;
  p.workspaceName = workspace_name;
  p.email = email;
  p.name = name;
  p.role = role;
  p.exp = now + kInviteLifetimeSeconds;
  p.memberId = member.id;
  p.secret = secret;
  invitation.token = sign_invite_token(key, p);
  invitation.link = invite_link(settings, invitation.token);
  return invitation;
}

// The workspace comes from the caller's session and is part of both queries, so an id from another
// workspace finds nothing. The caller's role matters here only when the row is an owner's; with
// two active owners one can be removed, with one the call is refused.
void remove_member(store::Db& db, const SessionContext& caller, const std::string& member_id) {
  const std::string& ws = caller.workspaceId;
  store::Transaction tx(db);
  auto member = db.first(kMemberById, read_member, ws, member_id);
  if (!member) return;
  if (member->role == "OWNER") {
    if (caller.role != "OWNER") throw Forbidden("Only a workspace owner can remove an owner.");
    if (!is_pending_member(*member) && active_owner_count(db, ws) <= 1) {
      throw Forbidden(std::string(kLastOwner));
    }
  }
  db.execute(kDeleteMember, ws, member_id);
  tx.commit();
}

std::string invite_link(const Settings& settings, const std::string& token) {
  return settings.public_origin() + "/invite/" + token;
}

// Works in three stages: verify the token, prove or prepare the credentials, then open the
// transaction, confirm that neither the invitation nor the account has changed, and write.
// Whatever is checked before the transaction must be checked again inside it.
AcceptedInvitation accept_invitation(store::Db& db, const Settings& settings,
                                     const AcceptRequest& request, int64_t now_ms) {
  std::string token(trim(request.token));
  if (token.empty()) throw BadRequest("Invitation token is required.");
  int64_t now = now_ms / 1000;
  InviteVerification v = check_invitation(db, settings, token, now);
  if (!v.valid)
    throw BadRequest(v.reason.empty() ? "Invalid or expired invitation link." : v.reason);
  const InvitePayload& p = v.payload;

  std::string display_name(trim(request.name));
  if (display_name.empty()) display_name = std::string(trim(p.name));
  if (display_name.empty()) display_name = std::string(trim(p.email.substr(0, p.email.find('@'))));
  require_at_most(display_name, kMaxNameChars, "Name must be at most 120 characters.");

  struct Account {
    std::string id, name, password_hash;
    bool frozen, two_factor;
  };
  auto read_account = [](const store::Row& r) {
    return Account{r.text(0), r.text(1), r.text(2), r.boolean(3), r.boolean(4)};
  };

  // Credentials are checked before the write transaction: password hashing is slow on purpose,
  // and the store's writers should not wait for it. Failures count toward the sign-in limits,
  // since a password is being tried.
  auto account = db.first(kUserForAcceptance, read_account, p.email);
  // Stays empty when an existing account signs in, or when a new user gives no password.
  std::string new_password_hash;
  if (account) {
    if (account->frozen) {
      throw Forbidden("This account has been deactivated or frozen. Please contact support.");
    }
    // An invitation never sets the password of an account that exists: the invitee proves it
    // is theirs with its password (and second factor).
    if (account->password_hash.empty()) {
      throw Unauthorized(
          "This account has no password yet. Please set one with \"Forgot password?\" on the "
          "sign-in page, then open this invitation again.");
    }
    const std::string& address = request.clientAddress;
    // Uses the same scope and e-mail as sign_in, so guesses made through an invitation and on the
    // sign-in page add up to one limit.
    check_attempts(db, kSignInAttempts, p.email, address, now);
    // Empty and overlong passwords fail before the slow verification runs, and they count as
    // failed attempts too.
    if (request.password.empty() || char_count(request.password) > kMaxPasswordChars ||
        !verify_password(request.password, account->password_hash, settings.password_salt)
             .matches) {
      record_failed_attempt(db, kSignInAttempts, p.email, address, now);
      // A concurrent acceptance may have consumed the link and created this very account in
      // the meantime: that caller is told the link is spent, not that the password is wrong.
      InviteVerification again = check_invitation(db, settings, token, now);
      if (!again.valid) {
        throw BadRequest(again.reason.empty() ? std::string(kInviteNoLongerValid) : again.reason);
      }
      throw Unauthorized(std::string(kBadCredentials));
    }
    if (account->two_factor) {
      std::string code;
      // Codes are often typed in groups, so "123 456" becomes "123456". The cast is needed because
      // isspace is undefined for negative char values.
      for (char c : request.twoFactorCode) {
        if (!std::isspace(static_cast<unsigned char>(c))) code.push_back(c);
      }
      // A missing code is not counted as a failure. The flag in the error tells the client to ask
      // for one, and the whole request is then sent again, password included.
      if (code.empty()) {
        throw Unauthorized("Two-factor authentication code required.").with("requires2FA", true);
      }
      check_attempts(db, kTwoFactorAttempts, p.email, address, now);
      if (!accept_second_factor(db, settings, account->id, code, now)) {
        record_failed_attempt(db, kTwoFactorAttempts, p.email, address, now);
        throw Unauthorized(
            "Invalid two-factor authentication code. Please check your authenticator app or "
            "backup recovery codes.")
            .with("requires2FA", true);
      }
      clear_account_attempts(db, kTwoFactorAttempts, p.email);
    }
    clear_account_attempts(db, kSignInAttempts, p.email);
  } else if (!request.password.empty()) {
    size_t length = char_count(request.password);
    if (length < kMinInvitePasswordChars) {
      throw BadRequest("Password must be at least 6 characters.");
    }
    if (length > kMaxPasswordChars) {
      throw BadRequest("Password must be at most 1024 characters.");
    }
    new_password_hash = hash_password(request.password);
  }

  AcceptedInvitation accepted;
  accepted.email = p.email;
  accepted.name = display_name;
  accepted.workspaceId = p.workspaceId;

  // Nothing written from here on lasts until commit() is reached; each throw below abandons all of
  // it.
  store::Transaction tx(db);
  // The row may have been consumed, replaced or removed since the check above.
  auto role = db.scalar_text(kInvitedRow, p.memberId, p.workspaceId, invite_secret_hash(p.secret));
  if (!role) throw BadRequest(std::string(kInviteNoLongerValid));
  // The role comes from the member row, not from the signed payload.
  accepted.role = *role;

  auto current = db.first(kUserForAcceptance, read_account, p.email);
  if (account) {
    // The account must still be the one whose password was just checked.
    if (!current || current->id != account->id ||
        current->password_hash != account->password_hash) {
      throw Unauthorized(std::string(kBadCredentials));
    }
    accepted.userId = account->id;
  } else {
    // An account that appeared since the first look has not had its password checked, so the
    // invitation must not be attached to it.
    if (current)
      throw Conflict("An account with this email address was just created. Please try again.");
    accepted.userId = ids::timed("usr_", now_ms, 4);
    // Without a password the hash is stored as NULL, which sign_in refuses until the user has set
    // one. Both timestamps take the same value.
    db.execute(kInsertUser, accepted.userId, p.email,
               new_password_hash.empty() ? std::optional<std::string>() : new_password_hash,
               display_name, accepted.role, now);
  }

  // A user keeps a single row per workspace. Someone who is already ADMIN and accepts an
  // invitation as AGENT stays ADMIN: the invitation row is deleted and ADMIN is reported back.
  if (auto held =
          db.scalar_text(kOtherMembershipOfUser, p.workspaceId, accepted.userId, p.memberId)) {
    // Already a member through another row: that membership stays as it is.
    db.execute(kDeleteMember, p.workspaceId, p.memberId);
    accepted.role = *held;
  } else {
    // The real user id replaces the placeholder, so the row stops being pending and, if its role
    // is OWNER, starts to count as an active owner.
    db.execute(kConsumeInvitation, p.memberId, p.workspaceId, accepted.userId, display_name);
  }

  bool found = db.first(
                     kWorkspaceForSession,
                     [&](const store::Row& r) {
                       accepted.workspaceName = r.text(0);
                       accepted.orgId = r.text(1);
                       accepted.arattaiConnected = r.integer(2) == 1;
                       return true;
                     },
                     p.workspaceId)
                   .has_value();
  // The workspace must still exist. Throwing before the commit means no account is left behind for
  // an invitation that led nowhere.
  if (!found) throw BadRequest(std::string(kInviteNoLongerValid));
  tx.commit();

  if (accepted.workspaceName.empty()) accepted.workspaceName = p.workspaceName;
  if (accepted.workspaceName.empty()) accepted.workspaceName = "Team Workspace";
  return accepted;
}

}  // namespace vornic::auth
