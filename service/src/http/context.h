#pragma once
// Everything a handler works with for one request.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "http/request.h"

namespace vornic {
class Clock;
class HttpClient;
struct Settings;
namespace store {
class Db;
}
}  // namespace vornic

namespace vornic::http {

struct Context {
  Context(const Request& request, store::Db& db, const Settings& settings, const Clock& clock,
          const HttpClient& http)
      : request(request), db(db), settings(settings), clock(clock), http(http) {}

  const Request& request;
  store::Db& db;
  const Settings& settings;
  const Clock& clock;
  const HttpClient& http;

  // The body read as JSON; a missing or unparsable body is an empty object.
  const Json& body();
  // The requested workspace: the `workspaceId` query parameter for GET, HEAD and DELETE, the
  // `workspaceId` body field for POST, PUT and PATCH. Empty when not given.
  std::string requested_workspace_id();
  int64_t now_ms() const;
  int64_t now_seconds() const { return now_ms() / 1000; }

 private:
  std::optional<Json> body_;
};

}  // namespace vornic::http
