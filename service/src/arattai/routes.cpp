// Thin handlers over the channel's connection functions.
#include "arattai/routes.h"

#include "arattai/business_numbers.h"
#include "arattai/client.h"
#include "arattai/connection_settings.h"
#include "arattai/credentials.h"
#include "arattai/onboarding_probe.h"
#include "auth/session.h"
#include "core/errors.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/time.h"
#include "http/json_response.h"

namespace vornic::arattai {

namespace {

// A failure body that carries only `error`.
ApiError bare(int status, std::string sentence) {
  ApiError e(status, std::move(sentence));
  // Tells the error response to leave out the `success` member, so the body has `error` alone.
  e.omit_success = true;
  return e;
}

std::string body_text(const Json& body, const char* key) {
  return json_trimmed(body, key);
}

// The request body when it is a JSON object; nothing otherwise.
std::optional<Json> json_object_body(const http::Context& ctx) {
  Json parsed = Json::parse(ctx.request.body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// Accepts two spellings of a parameter. `a` wins, and a blank value counts as absent, so `b` is
// still tried.
std::string first_query(const http::Context& ctx, const char* a, const char* b) {
  std::string v(trim(ctx.request.query_param(a)));
  return v.empty() ? std::string(trim(ctx.request.query_param(b))) : v;
}

}  // namespace

http::Response get_credentials(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  auto row = read_credentials(ctx.db, ctx.settings, session.workspaceId);
  // A workspace without a row is a normal case: the answer is a success with `credentials` set to
  // null.
  return http::ok({{"credentials", row ? masked_record(*row) : Json()}});
}

http::Response post_credentials(http::Context& ctx) {
  auto session = auth::require_tenant_admin(ctx);
  StoredCredentials saved = save_connection_settings(ctx, session.workspaceId, ctx.body());
  // `saved` holds decrypted secrets, so the reply goes through masked_record. The masked values
  // can be posted back and keep what is stored.
  return http::ok({{"credentials", masked_record(saved)}});
}

http::Response get_oauth_authorize(http::Context& ctx) {
  std::string client_id = first_query(ctx, "clientId", "client_id");
  if (client_id.empty()) throw bare(400, "Missing required query parameter: clientId");
  // The state binds the round trip to the caller's workspace, so a session is needed here.
  auto session = auth::require_tenant(ctx);
  std::string redirect_uri =
      oauth_redirect_uri(ctx, first_query(ctx, "redirectUri", "redirect_uri"));
  // The caller's `state` parameter serves only as the marker. The expiry, nonce and signature are
  // added here, and post_oauth_token verifies the result.
  std::string state = issue_oauth_state(ctx, session.workspaceId, ctx.request.query_param("state"));
  std::string url = build_authorize_url(require_accounts_url(ctx.settings), client_id, redirect_uri,
                                        state, ctx.request.query_param("scope"));
  // A temporary redirect, because the address carries a state that is valid for ten minutes only.
  return http::Response::redirect(307, url);
}

http::Response post_oauth_token(http::Context& ctx) {
  const std::string kRequired = "Authorization code, Client ID, and Client Secret are required.";
  auto body = json_object_body(ctx);
  if (!body || body_text(*body, "code").empty()) throw BadRequest(kRequired);
  std::string code = body_text(*body, "code");

  auto session = auth::require_tenant_admin(ctx);
  auto stored = read_credentials(ctx.db, ctx.settings, session.workspaceId);

  std::string client_id = body_text(*body, "clientId");
  // The client id is taken from the form, then from the stored row, then from the service's
  // settings.
  if (client_id.empty() && stored) client_id = stored->oauthClientId;
  if (client_id.empty()) client_id = ctx.settings.arattai_client_id;
  // The secret is normally saved with the connection settings first; a typed one may be sent.
  std::string client_secret = body_text(*body, "clientSecret");
  // A masked value is only a display form. Clearing it lets the lookups below supply the real
  // secret.
  if (is_masked_value(client_secret)) client_secret.clear();
  // A stored secret is used only with the client id it was saved for. If the row holds client A
  // and the form names client B, A's secret is not sent along with B's id.
  if (client_secret.empty() && stored && stored->oauthClientId == client_id) {
    client_secret = stored->oauthClientSecret;
  }
  // The same pairing rule holds for the service's own secret, which goes only with the service's
  // own client id.
  if (client_secret.empty() && client_id == ctx.settings.arattai_client_id) {
    client_secret = ctx.settings.arattai_client_secret;
  }
  if (client_id.empty() || client_secret.empty()) throw BadRequest(kRequired);

  // Checked before the code is used, so a round trip begun in one workspace cannot connect
  // another.
  if (!verify_oauth_state(ctx, body_text(*body, "state"), session.workspaceId)) {
    throw BadRequest(
        "This Arattai authorization has expired or was started for another workspace. Please "
        "authorize again.");
  }
  // Must come before the exchange. An authorization code works once, so finding out afterwards
  // that the tokens cannot be sealed would lose them and force the user to authorize again.
  require_credentials_key(ctx);

  // Has to come out the same as in get_oauth_authorize, so a console that sent its own redirect
  // address there must send it again here.
  std::string redirect_uri = oauth_redirect_uri(ctx, body_text(*body, "redirectUri"));
  Json token_answer;
  try {
    token_answer = exchange_authorization_code(ctx.http, ctx.settings, code, client_id,
                                               client_secret, redirect_uri);
  } catch (const ArattaiOAuthError& e) {
    // The accounts server's explanation is passed on to the user. Only ArattaiOAuthError is
    // translated; other exceptions leave the handler unchanged.
    std::string message = e.what();
    throw ServerError(message.empty() ? "Failed to exchange Arattai OAuth authorization code."
                                      : message);
  }
  std::string access_token = json_trimmed(token_answer, "access_token");
  // A 2xx answer can still lack a token, since post_token_form checks only for an error and an
  // object. Stopping here keeps a blank token from being saved over a working one.
  if (access_token.empty()) {
    throw BadRequest("Arattai authorization server did not return an access token.");
  }

  OAuthGrant grant;
  grant.client_id = client_id;
  grant.client_secret = client_secret;
  grant.access_token = access_token;
  // May be empty when the server sends none, in which case save_oauth_grant keeps the stored
  // refresh token.
  grant.refresh_token = json_trimmed(token_answer, "refresh_token");
  // Turns a lifetime into a fixed point in time: at 1000 with a lifetime of 3600 the token expires
  // at 4600.
  grant.expires_at = ctx.now_seconds() + token_lifetime_seconds(token_answer);
  grant.shared_secret = body_text(*body, "sharedSecret");
  // Cleared so that the mask is not stored as a secret; an empty value means the stored one stays.
  if (is_masked_value(grant.shared_secret)) grant.shared_secret.clear();
  grant.phone_number = body_text(*body, "phoneNumber");
  save_oauth_grant(ctx, session.workspaceId, grant);

  return http::ok({{"verified", true},
                   {"status", "connected"},
                   {"message",
                    "Arattai OAuth 2.0 connection authorized successfully. Access and refresh "
                    "tokens are active."},
                   {"expiresAt", iso_from_seconds(grant.expires_at)}});
}

http::Response get_oauth_callback(http::Context& ctx) {
  // Needs no session, because it only hands the browser on to the console. The code is exchanged
  // later by post_oauth_token, which also verifies the state.
  std::string query;
  auto add = [&](const char* name, const char* from) {
    if (!ctx.request.has_query(from)) return;
    // A callback with code=a and state=b leads to "?arattai_code=a&state=b". Parameters that were
    // not sent are skipped, so the first one present gets the "?".
    query += query.empty() ? "?" : "&";
    // Encoded again so that an '&' or '=' inside a value does not break the new query apart.
    query += std::string(name) + "=" + uri_component_encode(ctx.request.query_param(from));
  };
  add("arattai_code", "code");
  add("state", "state");
  add("arattai_error", "error");
  return http::Response::redirect(307, ctx.settings.public_origin() + "/settings/arattai" + query);
}

http::Response post_verify(http::Context& ctx) {
  auto body = json_object_body(ctx);
  if (!body) throw BadRequest("Missing JSON request body");
  auto session = auth::require_tenant_admin(ctx);
  ProbeAnswer answer = run_onboarding_probe(ctx, session.workspaceId, *body);
  // The probe picks the status itself, so a refusal reaches the console as its 4xx or 5xx with the
  // body unchanged.
  return http::json_response(answer.body, answer.status);
}

http::Response get_numbers(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  return http::ok(list_business_numbers(ctx, session.workspaceId));
}

http::Response post_numbers(http::Context& ctx) {
  auto session = auth::require_tenant_admin(ctx);
  const Json& body = ctx.body();
  // Aggregate initialization goes by position, so these values must follow the field order of
  // NumberRegistration.
  NumberRegistration registration{json_trimmed(body, "phoneNumber"),
                                  json_trimmed(body, "displayName"),
                                  json_trimmed(body, "category")};
  // Only the presence of a number is checked here; a blank one counts as missing because
  // json_trimmed has already stripped it.
  if (registration.phone_number.empty()) {
    throw bare(400, "Phone number is required. Must be in E.164 format (e.g. +91 98765 43210).");
  }
  return http::ok(register_business_number(ctx, session.workspaceId, registration));
}

}  // namespace vornic::arattai
