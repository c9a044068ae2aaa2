/*
 * Gives handlers the parsed body, requested workspace and current time.
 */
#include "http/context.h"

#include "core/text.h"
#include "core/time.h"

namespace vornic::http {

const Json& Context::body() {
  // Parsed on first use and kept, so later calls return the same object.
  if (!body_) body_ = parse_body_lenient(request.body);
  return *body_;
}

std::string Context::requested_workspace_id() {
  const auto& m = request.method;
  if (m == "POST" || m == "PUT" || m == "PATCH") {
    const Json& b = body();
    auto it = b.find("workspaceId");
    if (it != b.end() && it->is_string()) return std::string(trim(it->get<std::string>()));
    // A field that is not text counts as not given.
    return {};
  }
  return std::string(trim(request.query_param("workspaceId")));
}

int64_t Context::now_ms() const {
  return clock.now_ms();
}

}  // namespace vornic::http
