#pragma once
// HTTP adapters of the member routes, the invitation routes and the invitation page.
#include "http/context.h"
#include "http/response.h"

namespace vornic::auth {

http::Response get_team(http::Context& ctx);            // GET /api/team
http::Response post_team(http::Context& ctx);           // POST /api/team (invite, re-invite)
http::Response delete_team(http::Context& ctx);         // DELETE /api/team?id=
http::Response get_team_invite(http::Context& ctx);     // GET /api/team/invite?token=
http::Response post_accept_invite(http::Context& ctx);  // POST /api/team/accept-invite
http::Response get_invite_page(http::Context& ctx);     // GET /invite/{token}

}  // namespace vornic::auth
