#pragma once
// The caller's workspaces: listing, creating one in the caller's organization, switching, and the
// workspace API token (read and rotate). Plain functions; HTTP adapters in workspace_routes.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/session.h"
#include "core/json.h"

namespace vornic {
struct Settings;
namespace store {
class Db;
}
}  // namespace vornic

namespace vornic::auth {

// One entry per membership of the user, in the order the memberships were made.
Json list_workspaces_json(store::Db& db, const SessionContext& session);

struct NewWorkspace {
  std::string id;
  std::string name;
  std::string orgId;
  int64_t createdAt = 0;
};
// The workspace, the caller's OWNER membership and a blank brand profile, in one transaction.
// Throws Forbidden for an AGENT and BadRequest for a blank name.
NewWorkspace create_workspace(store::Db& db, const SessionContext& session, const std::string& name,
                              int64_t now_ms);

struct WorkspaceChoice {
  std::string id;
  std::string name;
  std::string orgId;
  std::string role;
};
// The user's membership in `workspace_id` (a workspace id, or the id of its organization), or
// nothing.
std::optional<WorkspaceChoice> membership_of(store::Db& db, const std::string& user_id,
                                             const std::string& workspace_id);

struct WorkspaceToken {
  std::string workspaceId;
  std::string workspaceName;
  std::string apiKey;
};
// The stored token, issued first when the workspace has none. Throws NotFound for an unknown
// workspace and Unavailable when tokens cannot be kept (no credentials key).
WorkspaceToken read_workspace_token(store::Db& db, const Settings& settings,
                                    const std::string& workspace_id);
// A new token over the old one; the old one stops working at once.
WorkspaceToken rotate_workspace_token(store::Db& db, const Settings& settings,
                                      const std::string& workspace_id);

}  // namespace vornic::auth
