/*
 * Turns account requests into calls on the registration, sign-in, profile and password-reset code
 * and shapes the JSON answers. Each handler reads and checks its input first, then does the work,
 * and touches the session cookie last, once a response exists to carry it. Bad input and missing
 * sessions mostly leave as thrown errors; sign-out and the session query catch failures
 * themselves, because they have an answer to give even then. E-mails pass through one normalising
 * helper, so the same spelling reaches sign-up, sign-in and reset.
 */
#include "auth/account_routes.h"

#include "auth/account_input.h"
#include "auth/password_reset.h"
#include "auth/profile.h"
#include "auth/registration.h"
#include "auth/session.h"
#include "auth/sign_in.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/time.h"
#include "http/gate.h"
#include "http/json_response.h"
#include "integrations/tenant_events.h"
#include "store/bootstrap.h"
#include "store/db.h"

namespace vornic::auth {

namespace {

constexpr std::string_view kRegisterFailure =
    "Unable to complete registration. Please try again shortly.";
constexpr std::string_view kLoginFailure =
    "Unable to sign in at this time. Please verify your email and password, or contact support.";
constexpr std::string_view kInvalidEmail =
    "Please enter a valid work email address (e.g. name@company.com).";

// The session key must exist before anything is written that a cookie would follow.
void require_session_key(const Settings& settings, std::string_view sentence) {
  // Two texts go into the error: the caller's general sentence, and a detail that names the
  // missing setting.
  if (keys::session(settings).empty()) {
    throw ServerError(std::string(sentence), "SESSION_SECRET is not set: no session can be issued");
  }
}

// A body without a usable email gives an empty string, so callers test empty() and need no
// separate case for a missing field.
std::string body_email(const Json& body) {
  return normalize_email(json_string(body, "email").value_or(""));
}

}  // namespace

// Builds a Registration from the body, creates the account and signs the new owner in with the
// same response. All field checks run before the store is used, so a rejected form costs no
// database work and leaves nothing behind.
http::Response post_register(http::Context& context) {
  const Json& body = context.body();
  Registration registration;
  registration.name = json_trimmed(body, "name");
  registration.email = body_email(body);
  registration.workspace_name = json_trimmed(body, "workspaceName");
  if (registration.name.empty() || registration.email.empty() ||
      registration.workspace_name.empty()) {
    throw BadRequest("Name, email, and workspace name are required.");
  }
  // The shape check expects trimmed, lower-cased text, which body_email has already produced. Both
  // failures share one sentence.
  if (char_count(registration.email) > kMaxEmailChars || !looks_like_email(registration.email)) {
    throw BadRequest(std::string(kInvalidEmail));
  }
  require_at_most(registration.name, kMaxNameChars, "Name must be at most 120 characters.");
  require_at_most(registration.workspace_name, kMaxNameChars,
                  "Workspace name must be at most 120 characters.");
  registration.password = text_field(body, "password", "Password must be text.");
  // An empty string is treated like an absent password, so register_account receives either a
  // non-empty password or none at all.
  if (registration.password && registration.password->empty()) registration.password.reset();
  if (registration.password) {
    require_at_most(*registration.password, kMaxPasswordChars,
                    "Password must be at most 1024 characters long.");
  }

  http::require_gate_open(context.db, "registrationsOpen");
  store::bootstrap_store(context.db);
  // This has to stay ahead of register_account: with no key the request stops here, instead of
  // creating an account whose owner then gets no cookie.
  require_session_key(context.settings, kRegisterFailure);
  registration.user_agent = context.request.header("user-agent");
  registration.client_address = context.request.client_address;

  RegisteredAccount account =
      register_account(context.db, context.settings, registration, context.now_ms());
  // Composed from the checked input and the new ids, without reading the account back. A new user
  // has exactly one organization, named after the workspace, with the role OWNER and no Arattai
  // connection; the same facts appear at the top level and in the organizations entry and must
  // stay in step.
  Json user = {{"id", account.user_id},
               {"name", registration.name},
               {"email", registration.email},
               {"role", "OWNER"},
               {"workspaceName", registration.workspace_name},
               {"activeOrgId", account.org_id},
               {"activeWorkspaceId", account.workspace_id},
               {"isArattaiConnected", false},
               {"organizations", Json::array({Json{{"id", account.org_id},
                                                   {"name", registration.workspace_name},
                                                   {"role", "OWNER"},
                                                   {"isArattaiConnected", false}}})}};
  http::Response response =
      http::ok({{"user", user}, {"workspaceId", account.workspace_id}, {"orgId", account.org_id}});
  issue_session_cookie(response, context.settings,
                       session_cookie_for(context.db, account.user_id, account.workspace_id));
  return response;
}

// One route serves both steps of a two-factor sign-in. The first call may answer requires2FA; the
// client then sends the credentials again together with twoFactorCode, and nothing is kept between
// the calls here.
http::Response post_login(http::Context& context) {
  const Json& body = context.body();
  SignInRequest request;
  request.email = body_email(body);
  request.password = json_string(body, "password");
  // Codes are often typed in groups, so white space is dropped anywhere in the text: "123 456"
  // becomes "123456". A missing code leaves the field empty.
  for (char c : json_string(body, "twoFactorCode").value_or("")) {
    if (!std::isspace(static_cast<unsigned char>(c))) request.two_factor_code.push_back(c);
  }
  request.client_address = context.request.client_address;
  // With an empty email no session can follow, so the key is not demanded and sign_in decides the
  // answer.
  if (!request.email.empty()) require_session_key(context.settings, kLoginFailure);

  SignInResult result = sign_in(context.db, context.settings, request, context.now_seconds());
  // Returns before any cookie is issued: a correct password alone does not open a session when a
  // code is still due.
  if (result.requires_two_factor) {
    return http::ok({{"requires2FA", true},
                     {"email", result.email},
                     {"message", "Two-factor authentication code required."}});
  }
  http::Response response = http::ok({{"requires2FA", false},
                                      {"email", result.email},
                                      {"id", result.user_id},
                                      {"workspaceId", result.workspace_id},
                                      {"orgId", result.org_id},
                                      {"isArattaiConnected", result.arattai_connected}});
  SessionCookie cookie = session_cookie_for(context.db, result.user_id, result.workspace_id);
  // The cookie is built from user and workspace; the organization is then set from the sign-in
  // result, so that the cookie and the orgId in the body name the same one.
  cookie.orgId = result.org_id;
  issue_session_cookie(response, context.settings, cookie);
  return response;
}

// The signed-out response is made before the store is asked for anything. A failure while
// resolving the session or deleting rows is logged as a warning, and the browser's cookie is
// cleared all the same.
http::Response post_logout(http::Context& context) {
  http::Response response = http::ok({{"authenticated", false}});
  try {
    if (auto session = resolve_session(context)) {
      if (json_bool(context.body(), "everywhere").value_or(false)) {
        end_all_sessions(context.db, session->userId);
      } else {
        context.db.execute("DELETE FROM user_sessions WHERE user_id = ?1", session->userId);
      }
    }
  } catch (const std::exception& e) {
    log::warn(std::string("[Sign Out Notice]: ") + e.what());
  }
  clear_session_cookie(response, context.settings);
  return response;
}

// Being signed out is a normal answer here, not an error: no session and a session whose profile
// cannot be found both give authenticated false with a null user.
http::Response get_me(http::Context& context) {
  try {
    auto session = resolve_session(context);
    Json user = session ? load_user_profile(context.db, *session) : Json(nullptr);
    if (user.is_null()) return http::json_response({{"authenticated", false}, {"user", nullptr}});
    return http::json_response({{"authenticated", true}, {"user", user}});
  } catch (const store::Error& e) {
    if (e.is_missing_schema()) throw;  // the boundary repairs the store and asks again
    log::error(std::string("[Session Load Exception]: ") + e.what());
  } catch (const std::exception& e) {
    log::error(std::string("[Session Load Exception]: ") + e.what());
  }
  // Reached only after a catch block has logged, since each path through the try returns or
  // throws. The 500 lets a client tell a failed load from the signed-out answer above.
  return http::json_response({{"authenticated", false}, {"error", "Unable to load session."}}, 500);
}

// Unlike get_me, this refuses a request without a session, before update_profile sees the body.
http::Response put_me(http::Context& context) {
  auto session = resolve_session(context);
  if (!session) throw Unauthorized("Unauthorized");
  Json updated = update_profile(context.db, context.settings, *session, context.body(),
                                context.request.client_address, context.now_seconds());
  return http::ok({{"updated", updated}});
}

http::Response post_forgot_password(http::Context& context) {
  const Json& body = context.body();
  std::string email = body_email(body);
  if (email.empty()) throw BadRequest("Please enter your work email address.");
  if (char_count(email) > kMaxEmailChars || !looks_like_email(email)) {
    throw BadRequest(std::string(kInvalidEmail));
  }
  // Nothing this call returns is used in the answer, so the message reads the same whether or not
  // the account exists. The email sent back is the normalised form of what the client typed.
  request_password_reset(context.db, context.settings, context.http, email,
                         context.request.client_address, context.now_ms());
  return http::ok({{"message",
                    "If an account exists with this email address, instructions have been sent "
                    "to reset your password."},
                   {"email", email}});
}

// Checks run in the order token, email, password, and the first failure gives the answer. The
// token is only tested for presence here; reset_password gets it together with the email it should
// belong to.
http::Response post_reset_password(http::Context& context) {
  const Json& body = context.body();
  std::string token = json_trimmed(body, "token");
  if (token.empty()) throw BadRequest("Password reset token is missing or invalid.");
  std::string email = body_email(body);
  if (email.empty()) throw BadRequest("Email address is required.");
  auto password = json_string(body, "password");
  // The minimum counts characters, not bytes: four two-byte letters are 8 bytes but only 4
  // characters and are refused. A missing password gets the same sentence as a short one.
  if (!password || char_count(*password) < kMinPasswordChars) {
    throw BadRequest("Password must be at least 8 characters long.");
  }
  require_at_most(*password, kMaxPasswordChars, "Password must be at most 1024 characters long.");
  reset_password(context.db, context.settings, token, email, *password,
                 context.request.client_address, context.now_seconds());
  return http::ok({{"message",
                    "Your password has been reset successfully. You can now sign in with your new "
                    "credentials."}});
}

// Closes the account first, then announces it, then clears the cookie. The event therefore goes
// out only if close_account did not throw, and it uses the workspace id of the session resolved
// beforehand.
http::Response post_delete_account(http::Context& context) {
  auto session = resolve_session(context);
  if (!session) throw Unauthorized("Unauthorized: Active session required to delete account.");
  // Read once, so the stored closure time and frozenAt in the event come from the same second.
  int64_t now = context.now_seconds();
  close_account(context.db, session->userId, now);
  integrations::dispatch_tenant_event(context, session->workspaceId, "account.frozen",
                                      {{"userId", session->userId},
                                       {"reason", "USER_REQUESTED_DELETION"},
                                       {"frozenAt", iso_from_seconds(now)},
                                       {"complianceRetention", true}});
  http::Response response = http::ok(
      {{"message", "Account has been frozen for compliance retention. All data preserved."}});
  clear_session_cookie(response, context.settings);
  return response;
}

}  // namespace vornic::auth
