/*
 * Takes a request from its path to a response: a trailing slash is redirected, paths outside the
 * service go to static files, and the rest are matched to a route and method. The chosen handler
 * runs inside an error boundary that turns exceptions into answers and can repair the store once.
 */
#include "http/dispatch.h"

#include "core/log.h"
#include "core/settings.h"
#include "http/json_response.h"
#include "http/static_files.h"
#include "store/bootstrap.h"
#include "store/db.h"

namespace vornic::http {

Response error_response(const ApiError& error) {
  Json body = Json::object();
  if (!error.omit_success) body["success"] = false;
  body["error"] = error.sentence;
  if (!error.code.empty()) body["code"] = error.code;
  // Written last, so an extra key with the name of an earlier one replaces it.
  for (auto& [key, value] : error.extra.items()) body[key] = value;
  return json_response(body, error.status);
}

namespace {

Response unexpected_failure(const MethodRoute& route, std::string_view what) {
  log::error("[" + std::string(route.log_tag) + "]: " + std::string(what));
  // A route without a failure sentence answers 500 with no body.
  if (route.failure_sentence.empty()) return Response::empty(500);
  return failure(500, route.failure_sentence);
}

// The error boundary: typed errors become their answer; a store failure that names a missing
// table or column repairs the store and retries once; anything else is logged and answered 500.
Response run_handler(const MethodRoute& route, Context& context) {
  for (int attempt = 0;; ++attempt) {
    try {
      return route.handler(context);
    } catch (const ApiError& e) {
      if (e.status >= 500) {
        log::error("[" + std::string(route.log_tag) + "]: " + e.sentence +
                   (e.detail.empty() ? "" : " (" + e.detail + ")"));
      }
      return error_response(e);
    } catch (const store::Error& e) {
      // Only the first attempt may repair, so a handler runs at most twice. An open transaction
      // rules it out, since the rerun would start within unfinished work. Anything a handler did
      // before the error is done again.
      if (attempt == 0 && e.is_missing_schema() && !context.db.in_transaction()) {
        log::warn("[Store Repair]: " + std::string(e.what()) + "; running the bootstrap");
        store::bootstrap_store(context.db);
        continue;
      }
      return unexpected_failure(route, e.what());
    } catch (const std::exception& e) {
      return unexpected_failure(route, e.what());
    } catch (...) {
      return unexpected_failure(route, "unknown failure");
    }
  }
}

}  // namespace

Response dispatch(const Router& router, Context& context, Request& request) {
  const std::string& path = request.path;
  // The root path "/" is exempt. "/a//" with query "x=1" goes to "/a?x=1", and 308 makes the
  // client keep its method and body.
  if (path.size() > 1 && path.back() == '/') {
    std::string location = path;
    while (location.size() > 1 && location.back() == '/') location.pop_back();
    if (!request.query_string.empty()) location += "?" + request.query_string;
    return Response::redirect(308, location);
  }
  if (!is_service_path(path)) return serve_static(context.settings, request);

  RouteMatch match = router.match(path);
  if (!match.route) return failure(404, "Not found");
  // Filled in before the handler runs, as handlers read their path segments from the request.
  request.params = std::move(match.params);

  const MethodRoute* chosen = nullptr;
  const MethodRoute* get = nullptr;
  for (const auto& m : match.route->methods) {
    if (m.method == request.method) chosen = &m;
    if (m.method == "GET") get = &m;
  }
  // Reached only when the route has no OPTIONS handler of its own.
  if (!chosen && request.method == "OPTIONS") {
    Response r = Response::empty(204);
    r.header("Allow", allow_header(*match.route));
    return r;
  }
  if (!chosen && request.method == "HEAD" && get) chosen = get;  // the server drops the body
  if (!chosen) return Response::empty(405);
  return run_handler(*chosen, context);
}

}  // namespace vornic::http
