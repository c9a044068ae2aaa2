/*
 * Reads and writes a user's workspaces and memberships, and manages each workspace's API token. A
 * token is stored twice: as a SHA-256 hash in api_key and as a sealed copy in api_key_encrypted,
 * from which it can be shown again. Reading a token opens the sealed copy and checks it against
 * the hash, converts an older clear token, or issues a first one. The two columns must therefore
 * change together, as each of the updates here does.
 */
#include "auth/workspaces.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "core/ids.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/time.h"
#include "store/db.h"

namespace vornic::auth {

namespace {

// The columns are read by position in list_workspaces_json, so a new one belongs at the end. The
// left joins keep a workspace in the list when it has no organization, credentials or brand
// profile; those columns are then null.
constexpr std::string_view kWorkspacesOfUser =
    "SELECT w.id, w.name, w.org_id, w.created_at, o.name, m.role, c.webhook_verified, "
    "c.phone_number, c.business_name, b.business_name, b.arattai_display_name, b.logo_url "
    "FROM workspace_members m JOIN workspaces w ON w.id = m.workspace_id "
    "LEFT JOIN organizations o ON o.id = w.org_id "
    "LEFT JOIN arattai_credentials c ON c.workspace_id = w.id "
    "LEFT JOIN brand_profiles b ON b.workspace_id = w.id "
    "WHERE m.user_id = ?1 ORDER BY m.rowid";
constexpr std::string_view kOrganizationName = "SELECT name FROM organizations WHERE id = ?1";
constexpr std::string_view kInsertWorkspace =
    "INSERT INTO workspaces (id, org_id, name, created_at) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kInsertOwnerMembership =
    "INSERT INTO workspace_members (id, workspace_id, user_id, email, name, role, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 'OWNER', ?6)";
// ?3 is used twice: business name and display name start out the same.
constexpr std::string_view kInsertBrandProfile =
    "INSERT INTO brand_profiles (id, workspace_id, business_name, arattai_display_name, "
    "legal_entity_name, support_email, time_zone, logo_url, cover_images, updated_at) "
    "VALUES (?1, ?2, ?3, ?3, ?4, ?5, '', NULL, '[]', ?6)";
// The id may name a workspace or an organization. An exact workspace match sorts first; otherwise
// the user's earliest membership within that organization wins.
constexpr std::string_view kMembershipOfUser =
    "SELECT w.id, w.name, w.org_id, m.role FROM workspace_members m "
    "JOIN workspaces w ON w.id = m.workspace_id "
    "WHERE m.user_id = ?1 AND (w.id = ?2 OR w.org_id = ?2) "
    "ORDER BY w.id = ?2 DESC, m.rowid LIMIT 1";

constexpr std::string_view kWorkspaceTokenRow =
    "SELECT name, api_key, api_key_encrypted FROM workspaces WHERE id = ?1";
// The condition on api_key lets one of several concurrent first requests win; the others update no
// row.
constexpr std::string_view kIssueFirstToken =
    "UPDATE workspaces SET api_key = ?2, api_key_encrypted = ?3 "
    "WHERE id = ?1 AND (api_key IS NULL OR api_key = '')";
// Matches on the clear token as it was read, so a token replaced in the meantime is not
// overwritten.
constexpr std::string_view kMigrateClearToken =
    "UPDATE workspaces SET api_key = ?3, api_key_encrypted = ?4 WHERE id = ?1 AND api_key = ?2";
constexpr std::string_view kReplaceToken =
    "UPDATE workspaces SET api_key = ?2, api_key_encrypted = ?3 WHERE id = ?1";

constexpr std::string_view kTokensUnavailable =
    "Workspace API tokens cannot be issued: ARATTAI_CREDENTIALS_KEY is not configured on the "
    "service.";
constexpr std::string_view kTokenUnreadable =
    "The workspace API token cannot be read back with the service's current credentials key. "
    "Rotate the token to issue a new one.";

// An empty string counts as missing, just like null, and the result is empty when no value is
// left.
std::string first_non_empty(std::initializer_list<std::optional<std::string>> values) {
  for (const auto& v : values) {
    if (v && !v->empty()) return *v;
  }
  return {};
}

// Tokens are neither issued nor opened without a key, so callers stop here instead of storing one
// they could not show again.
std::string credentials_key(const Settings& settings) {
  std::string key = keys::credentials(settings);
  if (key.empty()) throw Unavailable(std::string(kTokensUnavailable));
  return key;
}

// api_key normally holds the hash of the token, but may still hold an older token in clear; sealed
// is the encrypted copy.
struct TokenRow {
  std::string name;
  std::optional<std::string> api_key;
  std::optional<std::string> sealed;
};

// No value means no such workspace; a workspace without a token gives a row with null or empty
// token fields.
std::optional<TokenRow> token_row(store::Db& db, const std::string& workspace_id) {
  return db.first(
      kWorkspaceTokenRow,
      [](const store::Row& r) {
        return TokenRow{r.text(0), r.optional_text(1), r.optional_text(2)};
      },
      workspace_id);
}

}  // namespace

Json list_workspaces_json(store::Db& db, const SessionContext& session) {
  Json list = Json::array();
  db.each(
      kWorkspacesOfUser,
      [&](const store::Row& r) {
        std::string id = r.text(0);
        std::string name = r.text(1);
        auto logo = r.optional_text(11);
        list.push_back({
            {"id", id},
            {"name", name},
            {"orgId", r.text(2)},
            {"createdAt", iso_from_seconds(r.integer(3))},
            {"orgName", first_non_empty({r.optional_text(4), name})},
            {"role", r.text(5)},
            {"isArattaiConnected", r.boolean(6)},
            {"phoneNumber", r.optional_text(7).value_or("")},
            {"businessName", first_non_empty({r.optional_text(9), r.optional_text(8), name})},
            {"displayName", first_non_empty({r.optional_text(10), r.optional_text(9), name})},
            {"logoUrl", logo && !logo->empty() ? Json(*logo) : Json(nullptr)},
            {"isCurrent", id == session.workspaceId},
        });
      },
      session.userId);
  return list;
}

NewWorkspace create_workspace(store::Db& db, const SessionContext& session,
                              const std::string& requested_name, int64_t now_ms) {
  // Judged by the caller's role in the current session, before the name is looked at.
  if (session.role == "AGENT") {
    throw Forbidden("Forbidden: Agents cannot provision new workspaces.");
  }
  std::string name(trim(requested_name));
  if (name.empty()) throw BadRequest("Workspace or business name is required.");

  NewWorkspace ws;
  ws.id = ids::uuid_hex16("ws_");
  ws.name = name;
  ws.orgId = session.organizationId;
  // Creation times are stored in whole seconds: 1999 ms becomes 1.
  ws.createdAt = now_ms / 1000;

  // The three inserts belong together: a workspace without its owner membership would not appear
  // in anyone's list.
  store::Transaction tx(db);
  std::string legal_name = db.scalar_text(kOrganizationName, ws.orgId).value_or("");
  // An organization that is missing or has no name leaves the legal name equal to the workspace
  // name.
  if (legal_name.empty()) legal_name = name;
  db.execute(kInsertWorkspace, ws.id, ws.orgId, ws.name, ws.createdAt);
  db.execute(kInsertOwnerMembership, ids::timed("wm_", now_ms, 4), ws.id, session.userId,
             session.email, session.name, ws.createdAt);
  db.execute(kInsertBrandProfile, ids::timed("brnd_", now_ms, 4), ws.id, name, legal_name,
             session.email, ws.createdAt);
  tx.commit();
  return ws;
}

std::optional<WorkspaceChoice> membership_of(store::Db& db, const std::string& user_id,
                                             const std::string& workspace_id) {
  return db.first(
      kMembershipOfUser,
      [](const store::Row& r) {
        return WorkspaceChoice{r.text(0), r.text(1), r.text(2), r.text(3)};
      },
      user_id, workspace_id);
}

WorkspaceToken read_workspace_token(store::Db& db, const Settings& settings,
                                    const std::string& workspace_id) {
  // Two rounds: a concurrent first request may issue the token between our read and write.
  for (int round = 0; round < 2; ++round) {
    auto row = token_row(db, workspace_id);
    if (!row) throw NotFound("Workspace not found");
    // Comes after the row check, so an unknown workspace is reported as not found even when no key
    // is configured.
    std::string key = credentials_key(settings);
    WorkspaceToken result{workspace_id, row->name, {}};

    if (row->sealed && !row->sealed->empty()) {
      auto opened = crypto::open(key, *row->sealed);
      // The hash must match as well: a sealed copy that opens but belongs to another token than
      // the one in api_key is not handed out.
      if (!opened || !row->api_key || crypto::sha256_hex(*opened) != *row->api_key) {
        throw ServerError(std::string(kTokenUnreadable), "the sealed copy does not open");
      }
      result.apiKey = *opened;
      return result;
    }
    if (row->api_key && row->api_key->starts_with("vornic_live_")) {
      // A token from before tokens were hashed: keep it working, stored the current way.
      const std::string& clear = *row->api_key;
      db.execute(kMigrateClearToken, workspace_id, clear, crypto::sha256_hex(clear),
                 crypto::seal(key, clear));
      result.apiKey = clear;
      return result;
    }
    // Only a hash is left, and a hash cannot be turned back into the token, so rotating is the way
    // out.
    if (row->api_key && !row->api_key->empty()) {
      throw ServerError(std::string(kTokenUnreadable), "no sealed copy of the token");
    }
    std::string token = make_workspace_token(workspace_id);
    // One changed row means this token was stored. With none, another request got there first, and
    // the next round reads the token it stored.
    if (db.execute(kIssueFirstToken, workspace_id, crypto::sha256_hex(token),
                   crypto::seal(key, token)) == 1) {
      result.apiKey = token;
      return result;
    }
  }
  throw ServerError("Unable to retrieve API token", "the token changed twice while issuing it");
}

WorkspaceToken rotate_workspace_token(store::Db& db, const Settings& settings,
                                      const std::string& workspace_id) {
  // Fetched before anything is written, so a service without a key leaves the existing token in
  // place.
  std::string key = credentials_key(settings);
  auto row = token_row(db, workspace_id);
  if (!row) throw NotFound("Workspace not found");
  std::string token = make_workspace_token(workspace_id);
  // Replaces whatever is stored, with no condition on the old value. Any count but 1 means the
  // workspace was gone by the time of the write.
  if (db.execute(kReplaceToken, workspace_id, crypto::sha256_hex(token),
                 crypto::seal(key, token)) != 1) {
    throw NotFound("Workspace not found");
  }
  return WorkspaceToken{workspace_id, row->name, token};
}

}  // namespace vornic::auth
