// Every path the service answers, its methods and their handlers. Each area keeps its entries in
// its own section; the patterns use {name} for one segment and {name...} for the remainder.
#include "auth/account_routes.h"
#include "email/routes.h"
#include "http/router.h"
#include "site/health.h"

namespace vornic::http {

const std::vector<Route>& route_table() {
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

      // --- inbound events, files

      // --- inbox: conversations, messages, contacts, canned responses

      // --- integrations: tenant webhooks, brand

      // --- platform administration
  };
  return routes;
}

}  // namespace vornic::http
