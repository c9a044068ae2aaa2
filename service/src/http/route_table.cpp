// Every path the service answers, its methods and their handlers. Each area keeps its entries in
// its own section; the patterns use {name} for one segment and {name...} for the remainder.
#include "http/router.h"
#include "messaging/webhook_routes.h"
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
      {"/api/webhooks/arattai/{eventGroup}",
       {{"GET", messaging::get_arattai_webhook, "Arattai Webhook Verification Error", ""},
        {"HEAD", messaging::head_arattai_webhook, "Arattai Webhook Verification Error", ""},
        {"OPTIONS", messaging::options_arattai_webhook, "Arattai Webhook Verification Error", ""},
        {"POST", messaging::post_arattai_webhook, "Arattai Webhook Error", ""}}},

      // --- inbox: conversations, messages, contacts, canned responses

      // --- integrations: tenant webhooks, brand

      // --- platform administration
  };
  return routes;
}

}  // namespace vornic::http
