// Every path the service answers, its methods and their handlers. Each area keeps its entries in
// its own section; the patterns use {name} for one segment and {name...} for the remainder.
#include "http/router.h"
#include "site/health.h"

namespace vornic::http {

const std::vector<Route>& route_table() {
  static const std::vector<Route> routes = {
      // --- service health
      {"/api/health", {{"GET", site::get_health, "Health Check Error", "Health check failed"}}},

      // --- accounts, sessions, teams and workspaces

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
