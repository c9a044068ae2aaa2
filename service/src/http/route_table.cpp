// Every path the service answers, its methods and their handlers. Each area keeps its entries in
// its own section; the patterns use {name} for one segment and {name...} for the remainder.
#include "arattai/routes.h"
#include "http/router.h"
#include "integrations/webhook_routes.h"
#include "messaging/file_routes.h"
#include "messaging/files.h"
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
      {"/api/arattai/credentials",
       {{"GET", arattai::get_credentials, "Arattai Credentials Fetch Error",
         "Unable to retrieve connection settings. Please try again."},
        {"POST", arattai::post_credentials, "Arattai Credentials Save Error",
         "Unable to save connection settings. Please verify your keys and try again."}}},
      {"/api/arattai/oauth/authorize",
       {{"GET", arattai::get_oauth_authorize, "Arattai OAuth Authorize Error",
         "Failed to start Arattai authorization."}}},
      {"/api/arattai/oauth/token",
       {{"POST", arattai::post_oauth_token, "Arattai OAuth Token Error",
         "Failed to exchange Arattai OAuth authorization code."}}},
      {"/api/auth/arattai/callback",
       {{"GET", arattai::get_oauth_callback, "Arattai OAuth Callback Error", ""}}},
      {"/api/arattai/verify",
       {{"POST", arattai::post_verify, "Arattai Verify Error", "Internal verification error"}}},
      {"/api/arattai/numbers",
       {{"GET", arattai::get_numbers, "Arattai Numbers Fetch Error",
         "Unable to retrieve business numbers at this time."},
        {"POST", arattai::post_numbers, "Arattai Number Registration Error",
         "Unable to submit business number to Arattai API at this time."}}},

      // --- inbound events, files
      {"/api/webhooks/arattai/{eventGroup}",
       {{"GET", messaging::get_arattai_webhook, "Arattai Webhook Verification Error", ""},
        {"HEAD", messaging::head_arattai_webhook, "Arattai Webhook Verification Error", ""},
        {"OPTIONS", messaging::options_arattai_webhook, "Arattai Webhook Verification Error", ""},
        {"POST", messaging::post_arattai_webhook, "Arattai Webhook Error", ""}}},
      {"/api/upload",
       {{"POST", messaging::post_upload, "File Upload Error",
         "Failed to upload file. Please try again."}},
       messaging::kMaxUploadRequestBytes},
      {"/api/files/{path...}",
       {{"GET", messaging::get_file, "File Serve Error", "Internal Server Error"}}},

      // --- inbox: conversations, messages, contacts, canned responses

      // --- integrations: tenant webhooks, brand
      {"/api/webhooks/tenant",
       {{"GET", integrations::get_tenant_webhooks, "Tenant Webhooks Fetch Error",
         "Unable to retrieve CRM webhooks at this time."},
        {"POST", integrations::post_tenant_webhook, "Tenant Webhook Register Error",
         "Unable to register webhook endpoint."},
        {"DELETE", integrations::delete_tenant_webhook, "Tenant Webhook Delete Error",
         "Unable to delete webhook endpoint."}}},
      {"/api/webhooks/tenant/test",
       {{"POST", integrations::post_tenant_webhook_test, "Tenant Webhook Test Error",
         "Unable to test webhook destination. Please check the endpoint URL."}}},

      // --- platform administration
  };
  return routes;
}

}  // namespace vornic::http
