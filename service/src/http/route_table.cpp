// Every path the service answers, its methods and their handlers. Each area keeps its entries in
// its own section; the patterns use {name} for one segment and {name...} for the remainder.
#include "arattai/routes.h"
#include "auth/account_routes.h"
#include "auth/team_routes.h"
#include "auth/workspace_routes.h"
#include "email/routes.h"
#include "http/router.h"
#include "integrations/brand_routes.h"
#include "integrations/webhook_routes.h"
#include "messaging/file_routes.h"
#include "messaging/files.h"
#include "messaging/inbox_routes.h"
#include "messaging/webhook_routes.h"
#include "site/health.h"

namespace vornic::http {

// Router::match walks this list from the top and stops at the first pattern that fits the path,
// without looking at the method. So all the methods of one path belong in one entry: a second
// entry with the same pattern would not be reached. As it stands no two patterns fit the same
// path, but an entry such as /api/conversations/{id} placed above a literal
// /api/conversations/export would take that path with id set to "export", so the literal one has
// to come first.
const std::vector<Route>& route_table() {
  // Built on the first call and kept until the program ends; the language makes that first
  // initialisation happen once even when threads race for it. A pattern must begin with a slash,
  // since Router drops the first character without checking it. A path outside the prefixes listed
  // in is_service_path counts there as a static file, so a new top-level area needs a change in
  // both places. The trailing number on an entry is its body limit for every method of the path:
  // 32 * 1024 * 1024 lets 33554432 bytes through for /api/contacts, while an entry without one
  // gets the limit from the settings.
  static const std::vector<Route> routes = {
      // --- service health
      {"/api/health", {{"GET", site::get_health, "Health Check Error", "Health check failed"}}},

      // --- accounts, sessions, teams and workspaces
      {"/api/auth/register",
       {{"POST", auth::post_register, "Register API Error",
         "Unable to complete registration. Please try again shortly."}}},
      {"/api/auth/login",
       {{"POST", auth::post_login, "Login Authentication Exception",
         "Unable to sign in at this time. Please verify your email and password, or contact "
         "support."}}},
      {"/api/auth/logout", {{"POST", auth::post_logout, "Sign Out Notice", ""}}},
      {"/api/auth/me",
       {{"GET", auth::get_me, "Session Load Exception", "Unable to load session."},
        {"PUT", auth::put_me, "Profile Update Exception",
         "Unable to update profile. Please try again."}}},
      {"/api/auth/forgot-password",
       {{"POST", auth::post_forgot_password, "Forgot Password Request Error",
         "Unable to process password reset request at this time. Please try again shortly."}}},
      {"/api/auth/reset-password",
       {{"POST", auth::post_reset_password, "Reset Password Error",
         "Unable to reset password at this time. Please try again shortly."}}},
      {"/api/auth/delete-account",
       {{"POST", auth::post_delete_account, "Account Freeze Failed",
         "Unable to process account request at this time. Please contact support."}}},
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
      {"/api/admin/email/templates",
       {{"GET", email::get_templates, "Email Templates Fetch Error",
         "Failed to fetch email templates"},
        {"POST", email::post_template, "Email Template Update Error",
         "Failed to update email template"}}},
      {"/api/admin/email/send-test",
       {{"POST", email::post_send_test, "Email Test Send Error",
         "Internal error sending test email."}}},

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
      {"/api/conversations",
       {{"GET", messaging::get_conversations, "Conversations Fetch Error",
         "Unable to retrieve conversations at this time."},
        {"POST", messaging::post_conversations, "Conversation Create Error",
         "Unable to create conversation at this time."},
        {"PATCH", messaging::patch_conversations, "Conversation Update Error",
         "Unable to update conversation."}}},
      {"/api/conversations/{id}/messages",
       {{"GET", messaging::get_conversation_messages, "Conversation Messages Fetch Error",
         "Unable to retrieve conversation messages at this time."}}},
      {"/api/messages/send",
       {{"POST", messaging::post_messages_send, "Message Send Error",
         "Unable to dispatch message at this time. Please try again."}}},
      {"/api/contacts",
       {{"GET", messaging::get_contacts, "Contacts Fetch Error",
         "Unable to retrieve contacts at this time."},
        {"POST", messaging::post_contacts, "Contact Create Error", "Unable to create contact."},
        {"PUT", messaging::put_contacts, "Contact Update Error", "Unable to update contact."},
        {"DELETE", messaging::delete_contacts, "Contact Delete Error",
         "Unable to delete contact."}},
       32 * 1024 * 1024},  // imports carry whole address books
      {"/api/canned-responses",
       {{"GET", messaging::get_canned_responses, "Canned Responses Fetch Error",
         "Unable to retrieve canned responses at this time."},
        {"POST", messaging::post_canned_responses, "Canned Response Create Error",
         "Unable to save canned response at this time."},
        {"DELETE", messaging::delete_canned_responses, "Canned Response Delete Error",
         "Unable to delete canned response at this time."}}},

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
      // brand
      {"/api/brand",
       {{"GET", integrations::get_brand, "Brand Profile Fetch Error",
         "Unable to retrieve brand profile at this time."},
        {"PUT", integrations::put_brand, "Brand Profile Save Error",
         "Unable to save brand profile. Please check your inputs and try again."}}},
      {"/api/brand/sync",
       {{"POST", integrations::post_brand_sync, "Brand Profile Sync Error",
         "Unable to sync profile from Arattai at this time."}}},

      // --- platform administration
  };
  // Handing out a reference matters: Router stores pointers to the elements and RouteMatch passes
  // them on, so they must stay put for as long as requests are served. A copy returned by value
  // would leave those pointers dangling once the temporary is gone. The patterns, tags and
  // sentences are views of string literals, which live equally long; text built at run time could
  // not be put into an entry without an owner that outlasts it.
  return routes;
}

}  // namespace vornic::http
