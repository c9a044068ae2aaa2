/*
 * Turns HTTP requests about team members and invitations into calls on the team functions, then
 * shapes their results as JSON. The member routes resolve a tenant session first, and inviting or
 * removing someone asks for a tenant administrator. Checking and accepting an invitation need no
 * session: the token in the request stands in for it. Bad input and failures leave as thrown
 * errors, so a returned response means success. Accepting ends by attaching a session cookie,
 * which signs the new member in.
 */
#include "auth/team_routes.h"

#include "auth/account_input.h"
#include "auth/invite_page.h"
#include "auth/session.h"
#include "auth/team.h"
#include "auth/team_email.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "http/json_response.h"
#include "store/db.h"

namespace vornic::auth {

namespace {

constexpr std::string_view kAccountExists = "SELECT 1 FROM users WHERE email = ?1";

}  // namespace

http::Response get_team(http::Context& ctx) {
  SessionContext session = require_tenant(ctx);
  std::vector<Member> members;
  try {
    members = list_members(ctx.db, session.workspaceId);
  } catch (const store::Error& e) {
    if (e.is_missing_schema()) throw;  // the boundary repairs the store and retries
    // Any other store error reaches the client with a general message and an empty members array,
    // while the store's own text travels as a separate argument.
    throw ServerError("Unable to retrieve team members at this time.", e.what())
        .with("members", Json::array());
  }
  Json list = Json::array();
  for (const auto& m : members) list.push_back(member_json(m, true));
  return http::ok({{"members", std::move(list)}});
}

http::Response post_team(http::Context& ctx) {
  SessionContext session = require_tenant_admin(ctx);
  const Json& body = ctx.body();
  InviteRequest request;
  // Absent fields become empty strings here; this route makes no check of its own on the name or
  // email before invite_member gets them.
  request.name = json_string(body, "name").value_or("");
  request.email = json_string(body, "email").value_or("");
  request.role = text_field(body, "role", "Role must be AGENT or ADMIN.").value_or("");

  Invitation invitation = invite_member(ctx.db, ctx.settings, session, request, ctx.now_ms());
  std::string inviter = session.name.empty() ? "Workspace Admin" : session.name;
  // Runs after the invitation exists. A false result does not undo it: the reply still carries the
  // token and link, so the administrator can pass them on by hand.
  bool dispatched = send_invitation_email(ctx, invitation, inviter);
  return http::ok({{"member", member_json(invitation.member, false)},
                   {"inviteToken", invitation.token},
                   {"inviteLink", invitation.link},
                   {"emailDispatched", dispatched}});
}

http::Response delete_team(http::Context& ctx) {
  SessionContext session = require_tenant_admin(ctx);
  // Trimmed first, so an id made of blanks counts as missing.
  std::string id(trim(ctx.request.query_param("id")));
  if (id.empty()) throw BadRequest("Missing member ID");
  remove_member(ctx.db, session, id);
  return http::ok();
}

http::Response get_team_invite(http::Context& ctx) {
  std::string token(trim(ctx.request.query_param("token")));
  if (token.empty()) throw BadRequest("Missing invitation token");
  // This call takes the clock in seconds, while invite_member and accept_invitation take
  // milliseconds.
  InviteVerification v = check_invitation(ctx.db, ctx.settings, token, ctx.now_seconds());
  if (!v.valid) {
    throw BadRequest(v.reason.empty() ? "Invalid or expired invitation link." : v.reason);
  }
  Json invite = invite_json(v.payload);
  // Tells the page that the invitee signs in with an existing password; only the holder of
  // the invitation learns it.
  invite["accountExists"] = ctx.db.scalar_int(kAccountExists, v.payload.email).has_value();
  return http::ok({{"invite", std::move(invite)}});
}

http::Response post_accept_invite(http::Context& ctx) {
  const Json& body = ctx.body();
  AcceptRequest request;
  request.token = json_string(body, "token").value_or("");
  request.name = json_string(body, "name").value_or("");
  request.password = json_string(body, "password").value_or("");
  request.twoFactorCode = json_string(body, "twoFactorCode").value_or("");
  request.clientAddress = ctx.request.client_address;
  if (trim(request.token).empty()) throw BadRequest("Invitation token is required.");
  // Without a session key the invitee could not be signed in; refuse before consuming anything.
  if (keys::session(ctx.settings).empty()) {
    throw ServerError("Unable to accept invitation at this time.", "SESSION_SECRET is not set");
  }

  // Everything in the reply and the cookie below comes from this result, not from the request
  // body.
  AcceptedInvitation a = accept_invitation(ctx.db, ctx.settings, request, ctx.now_ms());
  Json user = {{"id", a.userId},
               {"name", a.name},
               {"email", a.email},
               {"role", a.role},
               {"workspaceName", a.workspaceName},
               {"activeOrgId", a.orgId},
               {"activeWorkspaceId", a.workspaceId},
               {"isArattaiConnected", a.arattaiConnected},
               {"organizations", Json::array({{{"id", a.orgId},
                                               {"name", a.workspaceName},
                                               {"role", a.role},
                                               {"isArattaiConnected", a.arattaiConnected}}})}};
  http::Response response =
      http::ok({{"user", std::move(user)}, {"workspaceId", a.workspaceId}, {"orgId", a.orgId}});
  // The cookie goes on last, once the invitation is accepted, and is built for the user and
  // workspace that the acceptance returned.
  issue_session_cookie(response, ctx.settings, session_cookie_for(ctx.db, a.userId, a.workspaceId));
  return response;
}

http::Response get_invite_page(http::Context& ctx) {
  // 16 random bytes give 32 hex digits, drawn anew for each request. The same value must reach
  // both the HTML and the policy header, or the browser blocks the page's script and styles.
  std::string nonce = crypto::random_hex(16);
  http::Response page =
      http::Response::text(200, invite_page_html(nonce), "text/html; charset=utf-8");
  // Since default-src is 'none', a new kind of resource on the page, such as a font, stays blocked
  // until it gets a directive here.
  page.header("Content-Security-Policy",
              "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
                  "'; connect-src 'self'; img-src 'self' data:; base-uri 'none'; "
                  "form-action 'self'; frame-ancestors 'none'");
  // The token is in the address: keep it out of caches and Referer headers.
  page.header("Referrer-Policy", "no-referrer");
  page.header("Cache-Control", "no-store");
  page.header("X-Content-Type-Options", "nosniff");
  // Says the same as frame-ancestors 'none' above, for browsers that know only the older header.
  page.header("X-Frame-Options", "DENY");
  return page;
}

}  // namespace vornic::auth
