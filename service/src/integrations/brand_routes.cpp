// Thin handlers over the brand profile and its Arattai sync.
#include "integrations/brand_routes.h"

#include "auth/session.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "http/json_response.h"
#include "integrations/brand_profile.h"
#include "integrations/brand_sync.h"

namespace vornic::integrations {

namespace {

// Settles which workspace the caller may act on, hands the work to the profile and sync code, and
// shapes the JSON answers. Reading and saving take the workspace from the tenant session, while
// the sync handler accepts a named one and checks access to it. A save commits first and pushes
// second, passing both the saved record and the update, so the push can tell what was sent from
// what was merely stored. A push status outside the enum is answered as "failed".
const char* push_status_name(BrandPushStatus status) {
  switch (status) {
    case BrandPushStatus::NotConnected:
      return "not_connected";
    case BrandPushStatus::NothingToSend:
      return "nothing_to_send";
    case BrandPushStatus::Pushed:
      return "pushed";
    case BrandPushStatus::Failed:
      return "failed";
  }
  return "failed";
}

}  // namespace

http::Response get_brand(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  auto profile = brand_profile_for_display(ctx, session.workspaceId);
  // A missing workspace is answered as an ok response with a null profile, not as an error.
  return http::ok({{"brandProfile", profile ? brand_profile_json(*profile) : Json()}});
}

http::Response put_brand(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  BrandUpdate update = read_brand_update(ctx.body());
  BrandProfile saved = save_brand_update(ctx, session.workspaceId, update);

  // The save stands whatever Arattai answers; the answer says what became of the push.
  BrandPushOutcome push;
  try {
    push = push_brand_profile(ctx, session.workspaceId, saved, update);
  } catch (const std::exception& e) {
    log::warn(std::string("[Brand Profile Push Notice]: ") + e.what());
    // An exception takes the same shape as an ordinary push failure; its own text goes to the log
    // and the console gets this general sentence.
    push = {BrandPushStatus::Failed, "The profile could not be sent to Arattai."};
  }
  Json sync = {{"status", push_status_name(push.status)}};
  if (!push.error.empty()) sync["error"] = push.error;
  return http::ok({{"brandProfile", brand_profile_json(saved)}, {"arattaiSync", sync}});
}

http::Response post_brand_sync(http::Context& ctx) {
  // The workspace may be named in the body or in the query.
  std::string requested = json_trimmed(ctx.body(), "workspaceId");
  if (requested.empty()) requested = std::string(trim(ctx.request.query_param("workspaceId")));
  // The pull uses the id this check returns, not the requested text, which may still be empty
  // here.
  std::string workspace_id = auth::assert_workspace_access(auth::resolve_session(ctx), requested);

  BrandPullOutcome pulled = pull_brand_profile(ctx, workspace_id);
  const char* message = pulled.from_arattai
                            ? "Brand profile synchronized directly from Arattai Business Platform."
                            : "Brand profile synchronized with active Arattai connection.";
  return http::ok({{"message", message}, {"brandProfile", brand_profile_json(pulled.profile)}});
}

}  // namespace vornic::integrations
