#pragma once
// HTTP adapters of the workspace routes and the workspace API token routes.
#include "http/context.h"
#include "http/response.h"

namespace vornic::auth {

http::Response get_workspaces(http::Context& ctx);        // GET /api/workspaces
http::Response post_workspaces(http::Context& ctx);       // POST /api/workspaces (create)
http::Response put_workspaces(http::Context& ctx);        // PUT /api/workspaces (switch)
http::Response get_workspace_token(http::Context& ctx);   // GET /api/workspaces/token
http::Response post_workspace_token(http::Context& ctx);  // POST /api/workspaces/token (rotate)

}  // namespace vornic::auth
