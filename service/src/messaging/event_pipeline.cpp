/*
 * Takes one inbound event from its routing fields to an answer. run_event has attribute find the
 * workspace and check the signature before any write, then hands commit_with_others one function
 * that claims the event, records its capture and applies it if verified. Events that stop in
 * attribute still leave a capture and get the answer prepared there; verified ones go on to
 * complete_event after the commit. Exceptions become a failed result carrying the fallback
 * acknowledgement.
 */
#include "messaging/event_pipeline.h"

#include <optional>

#include "core/log.h"
#include "http/context.h"
#include "integrations/tenant_events.h"
#include "messaging/group_commit.h"
#include "messaging/inbound_ingestion.h"
#include "messaging/webhook_workspace.h"
#include "store/bootstrap.h"
#include "store/db.h"

namespace vornic::messaging {

namespace {

// verified has three states: empty when no workspace was found and no check was made, false on a
// mismatch, true on a match. The capture stores it as it is, while run_event treats empty like
// false.
struct Attribution {
  std::optional<WebhookWorkspace> workspace;
  std::optional<bool> verified;
  PipelineResult answer;  // for events that stop here
};

Attribution attribute(http::Context& context, const InboundRequest& request,
                      const EventRouting& routing) {
  Attribution a;
  if (routing.company_id.empty() && routing.business_number.empty()) {
    a.answer.body = {{"success", true},
                     {"status", "success"},
                     {"verified", true},
                     {"acknowledged", true},
                     {"code", 200}};
    return a;
  }
  a.workspace = find_webhook_workspace(context.db, context.settings, routing);
  if (!a.workspace) {
    a.answer.body = {{"success", true},
                     {"status", "success"},
                     {"verified", true},
                     {"acknowledged", true},
                     {"note", "No matching registered workspace credentials found"}};
    return a;
  }
  // The check runs over the raw body, not the parsed envelope, because JSON written out again
  // could differ in its bytes.
  a.verified = signature_matches(request.body, signature_header(request), a.workspace->secrets);
  if (!*a.verified) {
    std::string company = routing.company_id.empty() ? a.workspace->company_id : routing.company_id;
    log::warn("[Security] Invalid signature for company " + company);
    a.answer.status = 401;
    a.answer.body = {{"error", "Invalid signature"}};
  }
  return a;
}

}  // namespace

Json fallback_acknowledgement() {
  return {{"status", "ok"}, {"acknowledged", true}, {"warning", "Processed with fallback"}};
}

Json degraded_acknowledgement() {
  return {{"success", false},
          {"status", "error"},
          {"acknowledged", false},
          {"warning", "Database service degraded"}};
}

PipelineResult run_event(http::Context& context, const InboundRequest& request,
                         const Json& envelope, int64_t arrival_ms, const CaptureRef& capture,
                         const std::function<bool(store::Db&)>& claim) {
  store::Db& db = context.db;
  EventRouting routing = event_routing(request, envelope);
  // Two passes at most: the second happens after a schema repair, and any error in it is returned.
  for (int attempt = 0;; ++attempt) {
    try {
      Attribution a = attribute(context, request, routing);
      std::optional<std::string> workspace_id;
      if (a.workspace) workspace_id = a.workspace->workspace_id;
      bool verified = a.verified.value_or(false);

      EventOutcome outcome;
      bool declined = false;
      // This may run on another request's thread and connection, so writes go through writer, not
      // db. The references stay valid because this call waits for the group to finish.
      commit_with_others(db, [&](store::Db& writer) {
        // Claiming first means a declined event returns before its capture or any event write.
        if (claim && !claim(writer)) {
          declined = true;
          return;
        }
        if (capture.fresh) {
          WebhookCapture written = *capture.fresh;
          written.workspace_id = workspace_id;
          written.signature_verified = a.verified;
          write_capture(writer, written);
        } else {
          mark_capture(writer, capture.log_id, workspace_id, a.verified);
        }
        if (verified) {
          outcome = apply_event(writer, arrival_ms, *a.workspace, request, routing, envelope);
          if (!outcome.tenant_events.empty() || outcome.later_events) {
            outcome.targets =
                integrations::dispatch_targets(writer, context.settings, a.workspace->workspace_id);
          }
        }
      });
      if (declined) {
        PipelineResult result;
        result.declined = true;
        return result;
      }
      if (!verified) return a.answer;
      // Committed: from here on nothing may report the event as failed (it would be kept for
      // a second run). complete_event never throws.
      complete_event(context, a.workspace->workspace_id, outcome);
      PipelineResult result;
      result.status = outcome.status;
      result.body = std::move(outcome.body);
      return result;
    } catch (const store::Error& e) {
      // Repeating cannot apply the event twice: an error that reaches this point means its writes
      // were undone, and nothing after the commit throws.
      if (attempt == 0 && e.is_missing_schema() && !db.in_transaction()) {
        log::warn("[Store Repair]: " + std::string(e.what()) + "; running the bootstrap");
        store::bootstrap_store(db);
        continue;
      }
      // status keeps its default of 200; callers must look at failed to tell this from a processed
      // event.
      PipelineResult failed;
      failed.failed = true;
      failed.error = e.what();
      failed.body = fallback_acknowledgement();
      return failed;
    } catch (const std::exception& e) {
      PipelineResult failed;
      failed.failed = true;
      failed.error = e.what();
      failed.body = fallback_acknowledgement();
      return failed;
    }
  }
}

}  // namespace vornic::messaging
