#pragma once
// Who a tenant request belongs to: the signed `vornic_session` cookie or a workspace API token,
// and the workspace-isolation checks every tenant route makes.
#include <optional>
#include <string>
#include <string_view>

#include "http/context.h"
#include "http/response.h"

namespace vornic::auth {

inline constexpr std::string_view kSessionCookie = "vornic_session";
inline constexpr long kSessionMaxAgeSeconds = 2592000;      // 30 days
inline constexpr long kImpersonationMaxAgeSeconds = 86400;  // 24 hours

struct SessionContext {
  std::string userId;
  std::string email;
  std::string name;
  std::string role;  // of the chosen membership: OWNER, ADMIN or AGENT
  std::string workspaceId;
  std::string workspaceName;
  std::string organizationId;
  std::string organizationName;
  bool impersonated = false;  // issued to the platform administrator acting as the owner
};

struct ApiCaller {
  std::string workspaceId;
  std::string workspaceName;
  std::string orgId;
  std::string authType;  // "api_key" or "session"
};

// What the cookie carries.
struct SessionCookie {
  std::string userId;
  std::string email;
  std::string workspaceId;
  std::string orgId;
  int64_t sessionVersion = 0;
  std::string impersonatedBy;  // administrator e-mail, for impersonation cookies
  int64_t expiresAt = 0;       // Unix seconds; set on impersonation cookies
};

// The signed session, or nothing. Never throws.
std::optional<SessionContext> resolve_session(http::Context& context);
// The workspace API token (or, failing that, the session). Never throws.
std::optional<ApiCaller> authenticate_api_request(http::Context& context);

// The workspace id to use for the request; throws RLSForbiddenError.
std::string assert_workspace_access(const std::optional<SessionContext>& session,
                                    std::string_view requested_workspace_id);
// Throws RLSForbiddenError unless the role is OWNER or ADMIN.
void require_workspace_admin(const SessionContext& session);

// The usual opening of a tenant route: resolve the session, check the requested workspace
// (query for GET/DELETE, body for POST/PUT/PATCH) and answer the session with its workspace.
SessionContext require_tenant(http::Context& context);
SessionContext require_tenant_admin(http::Context& context);

// A workspace id for an id that may name a workspace or an organization.
std::string resolve_canonical_workspace_id(store::Db& db, std::string_view id);

// The signed cookie value ("<percent-encoded JSON>.<base64url signature>"); empty when
// SESSION_SECRET is not configured.
std::string sign_session_cookie(const Settings& settings, const SessionCookie& content);
// Sets the cookie with its attributes; throws ServerError when no session can be issued.
void issue_session_cookie(http::Response& response, const Settings& settings,
                          const SessionCookie& content, long max_age = kSessionMaxAgeSeconds);
void clear_session_cookie(http::Response& response, const Settings& settings);
// The cookie content for a user in a workspace, with the user's current session version.
SessionCookie session_cookie_for(store::Db& db, std::string_view user_id,
                                 std::string_view workspace_id);

// The workspace token: "vornic_live_" + 12 id characters + "_" + 16 random hex.
std::string make_workspace_token(std::string_view workspace_id);

}  // namespace vornic::auth
