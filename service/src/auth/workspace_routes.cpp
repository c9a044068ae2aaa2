/*
 * Lets a signed-in user list, create and switch workspaces, and lets a tenant administrator read
 * or rotate the workspace's API token. The work on the store happens in the workspace functions;
 * these handlers check the session, read the body and build the reply. Creating and switching both
 * end with a fresh session cookie, because the cookie is what carries the active workspace to
 * later requests.
 */
#include "auth/workspace_routes.h"

#include "auth/session.h"
#include "auth/workspaces.h"
#include "core/errors.h"
#include "core/text.h"
#include "core/time.h"
#include "http/json_response.h"
#include "store/db.h"

namespace vornic::auth {

namespace {

// Asks only for a session, whatever the role; the token routes use require_tenant_admin instead.
SessionContext require_session(http::Context& ctx) {
  auto session = resolve_session(ctx);
  if (!session) throw Unauthorized("Unauthorized: Active session required.");
  return *session;
}

// An administrator acting as a tenant holds a short-lived, logged cookie; re-issuing an ordinary
// 30-day cookie for another workspace would step outside both.
void refuse_impersonated(const SessionContext& session) {
  if (session.impersonated) {
    throw Forbidden(
        "Workspaces cannot be created or switched while acting as a tenant from the "
        "administrator console.");
  }
}

}  // namespace

http::Response get_workspaces(http::Context& ctx) {
  SessionContext session = require_session(ctx);
  return http::ok({{"currentWorkspaceId", session.workspaceId},
                   {"workspaces", list_workspaces_json(ctx.db, session)}});
}

http::Response post_workspaces(http::Context& ctx) {
  SessionContext session = require_session(ctx);
  // Must come before create_workspace, or a refused request would already have left a new
  // workspace behind.
  refuse_impersonated(session);
  std::string name = json_string(ctx.body(), "name").value_or("");
  NewWorkspace ws = create_workspace(ctx.db, session, name, ctx.now_ms());
  http::Response response =
      http::ok({{"message", "New business workspace provisioned successfully."},
                {"workspace",
                 {{"id", ws.id},
                  {"name", ws.name},
                  {"orgId", ws.orgId},
                  {"role", "OWNER"},
                  {"isArattaiConnected", false},
                  {"createdAt", iso_from_seconds(ws.createdAt)}}}});
  // Moves the caller into the new workspace at once, after its rows are committed, so the
  // membership is there to be found.
  issue_session_cookie(response, ctx.settings, session_cookie_for(ctx.db, session.userId, ws.id));
  return response;
}

http::Response put_workspaces(http::Context& ctx) {
  SessionContext session = require_session(ctx);
  std::string target(trim(json_string(ctx.body(), "workspaceId").value_or("")));
  if (target.empty()) throw BadRequest("Target workspaceId is required.");
  // This lookup is the permission check for switching: without a membership row no cookie is
  // issued.
  auto choice = membership_of(ctx.db, session.userId, target);
  if (!choice) {
    throw Forbidden("Forbidden: You do not have membership in the requested workspace.");
  }
  refuse_impersonated(session);
  http::Response response =
      http::ok({{"message", "Active workspace switched to '" + choice->name + "'."},
                {"workspace",
                 {{"id", choice->id},
                  {"name", choice->name},
                  {"orgId", choice->orgId},
                  {"role", choice->role}}}});
  // The cookie uses choice->id and not the requested target, because the target may be an
  // organization's id that membership_of resolved to one of its workspaces.
  issue_session_cookie(response, ctx.settings,
                       session_cookie_for(ctx.db, session.userId, choice->id));
  return response;
}

http::Response get_workspace_token(http::Context& ctx) {
  SessionContext session = require_tenant_admin(ctx);
  // May write although the request is a GET: a workspace without a token gets its first one here,
  // and a token still stored in clear is converted.
  WorkspaceToken token = read_workspace_token(ctx.db, ctx.settings, session.workspaceId);
  http::Response response = http::ok({{"workspaceId", token.workspaceId},
                                      {"workspaceName", token.workspaceName},
                                      {"apiKey", token.apiKey}});
  // The body holds the API key in clear, so no cache may keep it.
  response.header("Cache-Control", "no-store");
  return response;
}

http::Response post_workspace_token(http::Context& ctx) {
  SessionContext session = require_tenant_admin(ctx);
  // There is no confirmation step: once this returns, the previous token has been overwritten.
  WorkspaceToken token = rotate_workspace_token(ctx.db, ctx.settings, session.workspaceId);
  http::Response response = http::ok({{"workspaceId", token.workspaceId},
                                      {"apiKey", token.apiKey},
                                      {"message", "API token regenerated successfully"}});
  response.header("Cache-Control", "no-store");
  return response;
}

}  // namespace vornic::auth
