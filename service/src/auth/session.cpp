/*
 * Works out which user and workspace a request acts for, from a signed session cookie or an API
 * token. sign_session_cookie and read_cookie share one key and one format: URI-encoded JSON, a
 * dot, and the base64url HMAC-SHA256 of the encoded text. A valid signature is not enough, since
 * resolve_once loads the user, membership, workspace and organization again and compares the
 * session version. The require_tenant functions build on resolve_session and throw when access is
 * refused, while authenticate_api_request tries a token first and falls back to the session.
 */
#include "auth/session.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/time.h"
#include "store/bootstrap.h"
#include "store/db.h"

namespace vornic::auth {

namespace {

constexpr std::string_view kUserByEmail =
    "SELECT id, email, name, is_frozen, session_version FROM users WHERE email = ?1";
// The rowid order makes the fallback workspace in resolve_once predictable: it is the membership
// with the lowest rowid.
constexpr std::string_view kMemberships =
    "SELECT workspace_id, role FROM workspace_members WHERE user_id = ?1 ORDER BY rowid";
constexpr std::string_view kFirstWorkspaceOfOrg =
    "SELECT id FROM workspaces WHERE org_id = ?1 ORDER BY rowid LIMIT 1";
constexpr std::string_view kWorkspace = "SELECT id, name, org_id FROM workspaces WHERE id = ?1";
constexpr std::string_view kOrganization = "SELECT id, name FROM organizations WHERE id = ?1";
// ?1 is the SHA-256 hex of the presented token and ?2 the token itself. The second branch matches
// only keys stored in plain form with the vornic_live_ prefix, so a stored digest does not work as
// a token. The backslashes make LIKE take "_" literally instead of as a wildcard.
constexpr std::string_view kWorkspaceByToken =
    "SELECT w.id, w.name, w.org_id FROM workspaces w WHERE w.api_key = ?1 "
    "OR (w.api_key = ?2 AND w.api_key LIKE 'vornic\\_live\\_%' ESCAPE '\\')";
constexpr std::string_view kUserSessionVersion =
    "SELECT COALESCE(session_version, 0) FROM users WHERE id = ?1";
constexpr std::string_view kUserEmail = "SELECT email FROM users WHERE id = ?1";

std::optional<SessionCookie> read_cookie(const Settings& settings, std::string_view value,
                                         int64_t now_seconds) {
  if (value.empty()) return std::nullopt;
  // Splits at the last dot because the encoded content may hold dots of its own, as in an e-mail
  // address, while base64url has none.
  size_t dot = value.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string key = keys::session(settings);
  if (key.empty()) return std::nullopt;
  std::string_view content = value.substr(0, dot);
  auto signature = crypto::base64url_decode(value.substr(dot + 1));
  // The HMAC covers the content exactly as received, still URI-encoded, and is checked before
  // anything is decoded or parsed. The comparison takes constant time so that its duration does
  // not tell how many bytes matched.
  if (!signature || !crypto::constant_time_equal(crypto::hmac_sha256(key, content), *signature)) {
    return std::nullopt;
  }
  // Parsing runs with exceptions off, so malformed JSON yields a discarded value that the object
  // test below turns into "no session".
  Json parsed = Json::parse(uri_decode(content), nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  SessionCookie cookie;
  cookie.userId = json_string(parsed, "userId").value_or("");
  cookie.email = json_string(parsed, "email").value_or("");
  cookie.workspaceId = json_string(parsed, "workspaceId").value_or("");
  cookie.orgId = json_string(parsed, "orgId").value_or("");
  cookie.sessionVersion = json_int(parsed, "sessionVersion").value_or(0);
  cookie.impersonatedBy = json_string(parsed, "impersonatedBy").value_or("");
  cookie.expiresAt = json_int(parsed, "expiresAt").value_or(0);
  // An impersonation cookie must carry an expiry: a missing one reads as 0, which lies before the
  // current time. For other cookies 0 means no expiry of their own. A cookie is still accepted in
  // the very second of expiresAt and refused one second later.
  if (!cookie.impersonatedBy.empty() && cookie.expiresAt < now_seconds) return std::nullopt;
  if (cookie.expiresAt != 0 && cookie.expiresAt < now_seconds) return std::nullopt;
  return cookie;
}

std::optional<SessionContext> resolve_once(http::Context& context) {
  auto cookie =
      read_cookie(context.settings, context.request.cookie(kSessionCookie), context.now_seconds());
  if (!cookie) return std::nullopt;

  // The workspace signed into the cookie wins; the header and then the query parameter count only
  // when the cookie names none.
  std::string requested = cookie->workspaceId;
  if (requested.empty()) requested = std::string(trim(context.request.header("x-workspace-id")));
  if (requested.empty()) requested = std::string(trim(context.request.query_param("workspaceId")));
  auto& db = context.db;
  if (requested.starts_with("org_")) {
    // An organization id stands for its first workspace. If it has none, the id stays as it is and
    // matches no membership below.
    if (auto ws = db.scalar_text(kFirstWorkspaceOfOrg, requested)) requested = *ws;
  }
  // The account is found by e-mail, not by the cookie's userId, so a cookie without an e-mail
  // gives no session.
  std::string email = normalize_email(cookie->email);
  if (email.empty()) return std::nullopt;

  struct User {
    std::string id, email, name;
    bool frozen;
    int64_t version;
  };
  auto user = db.first(
      kUserByEmail,
      [](const store::Row& r) {
        return User{r.text(0), r.text(1), r.text(2), r.boolean(3), r.integer(4)};
      },
      email);
  if (!user || user->frozen) return std::nullopt;
  // Password reset, account closure and "sign out everywhere" raise the version.
  if (cookie->sessionVersion != user->version) return std::nullopt;

  std::optional<std::pair<std::string, std::string>> chosen;
  std::optional<std::pair<std::string, std::string>> first;
  db.each(
      kMemberships,
      [&](const store::Row& r) {
        std::pair<std::string, std::string> m{r.text(0), r.text(1)};
        if (!first) first = m;
        // A requested workspace is honoured only if the user is a member of it. With memberships
        // ws_a and ws_b, asking for ws_b gives ws_b and asking for ws_x falls back to ws_a; a user
        // without memberships gets no session.
        if (!chosen && m.first == requested) chosen = m;
      },
      user->id);
  if (!chosen) chosen = first;
  if (!chosen) return std::nullopt;

  SessionContext session;
  session.userId = user->id;
  session.email = user->email;
  session.name = user->name;
  // The role belongs to the chosen membership, so one user can be OWNER in one workspace and
  // something less in another.
  session.role = chosen->second;
  session.impersonated = !cookie->impersonatedBy.empty();
  // The callback fills the session as a side effect and its result only marks that a row was
  // found. The organization lookup below works the same way and needs the organizationId set here.
  bool found = db.first(
                     kWorkspace,
                     [&](const store::Row& r) {
                       session.workspaceId = r.text(0);
                       session.workspaceName = r.text(1);
                       session.organizationId = r.text(2);
                       return true;
                     },
                     chosen->first)
                   .has_value();
  if (!found) return std::nullopt;
  found = db.first(
                kOrganization,
                [&](const store::Row& r) {
                  session.organizationName = r.text(1);
                  return true;
                },
                session.organizationId)
              .has_value();
  if (!found) return std::nullopt;
  return session;
}

}  // namespace

// Answers "no session" for failures of the lookup as well, after logging them, so callers see a
// database error as a signed-out user.
std::optional<SessionContext> resolve_session(http::Context& context) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      return resolve_once(context);
    } catch (const store::Error& e) {
      // A missing schema is set up once and the lookup repeated. Inside a caller's transaction
      // this is skipped and the error is logged instead.
      if (attempt == 0 && e.is_missing_schema() && !context.db.in_transaction()) {
        store::bootstrap_store(context.db);
        continue;
      }
      log::error(std::string("[Session Resolution Error]: ") + e.what());
      return std::nullopt;
    } catch (const std::exception& e) {
      log::error(std::string("[Session Resolution Error]: ") + e.what());
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The first non-empty source wins: the bearer header, x-vornic-token, x-api-key, then the query
// parameters token and apiKey. "Bearer   abc" gives "abc"; another authorization scheme is passed
// over.
static std::string presented_token(const http::Request& request) {
  // `header` and `query_param` answer copies: trim them into owned strings.
  std::string authorization(trim(request.header("authorization")));
  if (starts_with_icase(authorization, "bearer ")) {
    std::string rest(trim(std::string_view(authorization).substr(7)));
    if (!rest.empty()) return rest;
  }
  for (const char* name : {"x-vornic-token", "x-api-key"}) {
    std::string value(trim(request.header(name)));
    if (!value.empty()) return value;
  }
  for (const char* name : {"token", "apiKey"}) {
    std::string value(trim(request.query_param(name)));
    if (!value.empty()) return value;
  }
  return {};
}

// An unknown token or a failed token lookup does not end the request; the cookie session is still
// tried. The last field of ApiCaller records which way succeeded.
std::optional<ApiCaller> authenticate_api_request(http::Context& context) {
  std::string token = presented_token(context.request);
  if (!token.empty()) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        auto caller = context.db.first(
            kWorkspaceByToken,
            [](const store::Row& r) {
              return ApiCaller{r.text(0), r.text(1), r.text(2), "api_key"};
            },
            crypto::sha256_hex(token), token);
        if (caller) return caller;
        // A lookup that ran without error but found no workspace is not repeated; the second
        // attempt is only for a schema that was just set up.
        break;
      } catch (const store::Error& e) {
        if (attempt == 0 && e.is_missing_schema()) {
          store::bootstrap_store(context.db);
          continue;
        }
        log::error(
            std::string(attempt ? "[API Auth Bootstrap Retry Error]: " : "[API Auth Error]: ") +
            e.what());
        break;
      } catch (const std::exception& e) {
        log::error(std::string("[API Auth Error]: ") + e.what());
        break;
      }
    }
  }
  auto session = resolve_session(context);
  if (!session || session->workspaceId.empty()) return std::nullopt;
  return ApiCaller{session->workspaceId,
                   session->workspaceName.empty() ? "Workspace" : session->workspaceName,
                   session->organizationId, "session"};
}

// An empty request passes, and so does the id of the session's organization. The answer is the
// session's own workspace id, so callers should use it instead of the requested value, which may
// be an organization id.
std::string assert_workspace_access(const std::optional<SessionContext>& session,
                                    std::string_view requested) {
  if (!session) throw RLSForbiddenError("Authentication required: no active tenant session");
  if (!requested.empty() && requested != session->workspaceId &&
      requested != session->organizationId) {
    throw RLSForbiddenError("Tenant isolation violation: requested workspace '" +
                            std::string(requested) + "' does not match session workspace '" +
                            session->workspaceId + "'");
  }
  return session->workspaceId;
}

void require_workspace_admin(const SessionContext& session) {
  if (session.role != "OWNER" && session.role != "ADMIN") {
    throw RLSForbiddenError(
        "Insufficient role: this operation requires the OWNER or ADMIN role in the workspace");
  }
}

SessionContext require_tenant(http::Context& context) {
  auto session = resolve_session(context);
  // This throws when there is no session, so the dereference below has a value. It also catches
  // the case where resolve_once fell back to another workspace than the one requested.
  assert_workspace_access(session, context.requested_workspace_id());
  return *session;
}

SessionContext require_tenant_admin(http::Context& context) {
  // The tenant check comes first because the role is only meaningful for the workspace it was read
  // from.
  SessionContext session = require_tenant(context);
  require_workspace_admin(session);
  return session;
}

// Maps a workspace or organization id, with or without its prefix, to a workspace id. When nothing
// matches or the lookup throws, the trimmed input comes back, so the result does not prove that
// the workspace exists, nor that a user may enter it.
std::string resolve_canonical_workspace_id(store::Db& db, std::string_view id) {
  std::string trimmed(trim(id));
  try {
    if (db.scalar_text("SELECT id FROM workspaces WHERE id = ?1", trimmed)) return trimmed;
    if (auto ws = db.scalar_text(kFirstWorkspaceOfOrg, trimmed)) return *ws;
    std::string rest = trimmed;
    if (rest.starts_with("ws_"))
      rest = rest.substr(3);
    else if (rest.starts_with("org_"))
      rest = rest.substr(4);
    // The organization reading is tried before the workspace one: "42" gives the first workspace
    // of org_42 if there is one, and otherwise ws_42.
    if (auto ws = db.scalar_text(kFirstWorkspaceOfOrg, "org_" + rest)) return *ws;
    if (auto ws = db.scalar_text("SELECT id FROM workspaces WHERE id = ?1", "ws_" + rest))
      return *ws;
  } catch (const std::exception& e) {
    log::warn(std::string("[resolveCanonicalWorkspaceId] lookup warning: ") + e.what());
  }
  return trimmed;
}

std::string sign_session_cookie(const Settings& settings, const SessionCookie& content) {
  std::string key = keys::session(settings);
  // An empty result means that no session key is configured; issue_session_cookie turns it into an
  // error.
  if (key.empty()) return {};
  Json json = Json::object();
  json["userId"] = content.userId;
  json["email"] = content.email;
  json["workspaceId"] = content.workspaceId;
  json["orgId"] = content.orgId;
  json["sessionVersion"] = content.sessionVersion;
  // The two optional fields are left out when unset, and read_cookie reads their absence as an
  // empty string and 0.
  if (!content.impersonatedBy.empty()) json["impersonatedBy"] = content.impersonatedBy;
  if (content.expiresAt) json["expiresAt"] = content.expiresAt;
  std::string encoded = uri_component_encode(dump_json(json));
  return encoded + "." + crypto::base64url_encode(crypto::hmac_sha256(key, encoded));
}

void issue_session_cookie(http::Response& response, const Settings& settings,
                          const SessionCookie& content, long max_age) {
  std::string value = sign_session_cookie(settings, content);
  if (value.empty()) {
    throw ServerError("Sessions are not available: the service has no session key configured.",
                      "SESSION_SECRET is not set");
  }
  http::CookieOptions options;
  options.max_age = max_age;
  options.http_only = true;
  // Browsers do not send a secure cookie over plain HTTP, so the flag follows the scheme of the
  // public origin.
  options.secure = settings.public_origin_is_https();
  response.set_cookie(kSessionCookie, value, options);
}

void clear_session_cookie(http::Response& response, const Settings& settings) {
  http::CookieOptions options;
  options.expire_now = true;
  options.http_only = true;
  options.secure = settings.public_origin_is_https();
  response.set_cookie(kSessionCookie, "", options);
}

// Gathers the current values for a new cookie; impersonatedBy and expiresAt are left to the
// caller. An unknown user yields an empty e-mail, which resolve_once refuses.
SessionCookie session_cookie_for(store::Db& db, std::string_view user_id,
                                 std::string_view workspace_id) {
  SessionCookie cookie;
  cookie.userId = std::string(user_id);
  cookie.email = db.scalar_text(kUserEmail, user_id).value_or("");
  cookie.workspaceId = std::string(workspace_id);
  cookie.orgId =
      db.scalar_text("SELECT org_id FROM workspaces WHERE id = ?1", workspace_id).value_or("");
  // Read this after any raise of the version, since a cookie carrying the older number is refused.
  cookie.sessionVersion = db.scalar_int(kUserSessionVersion, user_id).value_or(0);
  return cookie;
}

// Joins the prefix that kWorkspaceByToken looks for, up to 12 letters and digits of the workspace
// id, and 16 of the 32 hex digits of a random UUID. The id ws_1a2b3c4d5e6f7 gives
// "vornic_live_ws1a2b3c4d5e_" and the hex digits.
std::string make_workspace_token(std::string_view workspace_id) {
  std::string cleaned;
  for (char c : workspace_id) {
    if (std::isalnum(static_cast<unsigned char>(c))) cleaned.push_back(c);
  }
  if (cleaned.size() > 12) cleaned.resize(12);
  std::string hex;
  for (char c : crypto::random_uuid()) {
    if (c != '-') hex.push_back(c);
  }
  return "vornic_live_" + cleaned + "_" + hex.substr(0, 16);
}

}  // namespace vornic::auth
