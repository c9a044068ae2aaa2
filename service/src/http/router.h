#pragma once
// Paths to handlers. The table itself is in route_table.cpp, one place to read top to bottom.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http/context.h"
#include "http/response.h"

namespace vornic::http {

using Handler = Response (*)(Context&);

struct MethodRoute {
  std::string_view method;
  Handler handler;
  // Opens the log line of an unexpected failure, e.g. "Team Members Fetch Error".
  std::string_view log_tag;
  // The sentence answered with 500 on an unexpected failure; empty gives an empty 500.
  std::string_view failure_sentence;
};

struct Route {
  // "/api/conversations/{id}/messages"; a final "{name...}" matches the whole remainder.
  std::string_view pattern;
  std::vector<MethodRoute> methods;
  size_t max_body_bytes = 0;  // 0: the service default
};

// Every route the service answers.
const std::vector<Route>& route_table();

struct RouteMatch {
  const Route* route = nullptr;
  std::map<std::string, std::string> params;
};

class Router {
 public:
  explicit Router(const std::vector<Route>& routes);
  // The route whose pattern matches the (decoded) path, with its dynamic segments.
  RouteMatch match(std::string_view path) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  struct Compiled {
    const Route* route;
    std::vector<std::string> segments;  // "{id}" for a dynamic one, "{path...}" for the rest
  };
  const std::vector<Route>& routes_;
  std::vector<Compiled> compiled_;
};

// True for paths the service answers itself (the rest are static files).
bool is_service_path(std::string_view path);

// The allowed methods of a route as the Allow header lists them: sorted, HEAD with GET, OPTIONS.
std::string allow_header(const Route& route);

}  // namespace vornic::http
