// Every path the service answers, its methods and their handlers. Each area keeps its entries in
// its own section; the patterns use {name} for one segment and {name...} for the remainder.
#include "auth/team_routes.h"
#include "auth/workspace_routes.h"
#include "http/router.h"
#include "site/health.h"

namespace vornic::http {

const std::vector<Route>& route_table() {
  static const std::vector<Route> routes = {
      // --- service health
      {"/api/health", {{"GET", site::get_health, "Health Check Error", "Health check failed"}}},

      // --- accounts, sessions, teams and workspaces
      // teams and workspaces
      {"/api/team",
       {{"GET", auth::get_team, "Team Members Fetch Error",
         "Unable to retrieve team members at this time."},
        {"POST", auth::post_team, "Team Member Invite Error",
         "Unable to invite team member. Please verify the email and try again."},
        {"DELETE", auth::delete_team, "Team Member Remove Error",
         "Unable to remove team member."}}},
      {"/api/team/invite",
       {{"GET", auth::get_team_invite, "Invite Verification Error",
         "Unable to verify invitation link."}}},
      {"/api/team/accept-invite",
       {{"POST", auth::post_accept_invite, "Accept Invite Error",
         "Unable to accept invitation at this time."}}},
      {"/invite/{token}", {{"GET", auth::get_invite_page, "Invite Page Error", ""}}},
      {"/api/workspaces",
       {{"GET", auth::get_workspaces, "Workspaces List Exception",
         "Unable to retrieve workspaces at this time."},
        {"POST", auth::post_workspaces, "Workspace Creation Exception",
         "Unable to create workspace at this time. Please try again."},
        {"PUT", auth::put_workspaces, "Workspace Switch Exception",
         "Unable to switch workspace at this time."}}},
      {"/api/workspaces/token",
       {{"GET", auth::get_workspace_token, "Workspace Token Fetch Error",
         "Unable to retrieve API token"},
        {"POST", auth::post_workspace_token, "Workspace Token Rotate Error",
         "Unable to regenerate API token"}}},

      // --- transactional e-mail administration

      // --- Arattai channel

      // --- inbound events, files

      // --- inbox: conversations, messages, contacts, canned responses

      // --- integrations: tenant webhooks, brand

      // --- platform administration
  };
  return routes;
}

}  // namespace vornic::http
