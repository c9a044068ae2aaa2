/*
 * Turns a request path into a route and its named parameters, and answers two small questions
 * about paths and methods. The constructor splits each pattern into segments once; match then
 * splits the incoming path the same way and compares the two lists piece by piece, in table order.
 * Methods play no part in matching, so a caller has to look for the method in the route it gets
 * back. The result points into the route list the Router was built from.
 */
#include "http/router.h"

#include <algorithm>
#include <set>

#include "core/text.h"

namespace vornic::http {

// The list is held by reference and each compiled entry points to one of its elements, so it must
// outlive the Router and must not grow or be reordered afterwards.
Router::Router(const std::vector<Route>& routes) : routes_(routes) {
  for (const auto& route : routes_) {
    Compiled c{&route, {}};
    // Dropping the leading slash keeps pattern and path aligned, because match drops it from the
    // path as well. An empty pattern would make substr throw.
    for (auto& s : split(route.pattern.substr(1), '/')) c.segments.push_back(s);
    compiled_.push_back(std::move(c));
  }
}

// A null route in the result means that nothing matched. Cost grows with the number of routes, as
// they are tried one after another.
RouteMatch Router::match(std::string_view path) const {
  if (path.empty() || path[0] != '/') return {};
  std::vector<std::string> parts = split(path.substr(1), '/');
  for (const auto& c : compiled_) {
    RouteMatch m;
    bool matched = true;
    size_t i = 0;
    for (; i < c.segments.size(); ++i) {
      const std::string& seg = c.segments[i];
      // The name must hold at least one character: "{}" is compared as literal text.
      bool dynamic = seg.size() > 2 && seg.front() == '{' && seg.back() == '}';
      // A remainder segment takes everything left and ends the comparison, so it only makes sense
      // as the last one in a pattern; segments after it would be ignored.
      if (dynamic && seg.ends_with("...}")) {
        if (i >= parts.size()) {
          matched = false;
          break;
        }
        // Puts the slashes back that split removed: for /api/files/{path...} the request
        // /api/files/a/b.png leaves "a" and "b.png", which become "a/b.png".
        std::string rest;
        for (size_t k = i; k < parts.size(); ++k) {
          if (k > i) rest += '/';
          rest += parts[k];
        }
        if (rest.empty()) {
          matched = false;
          break;
        }
        // Five characters go, the two braces and the three dots: "{path...}" has nine, leaving
        // "path".
        m.params[seg.substr(1, seg.size() - 5)] = rest;
        // Marks all parts as used, so that the length check after the loop passes.
        i = parts.size();
        break;
      }
      if (i >= parts.size()) {
        matched = false;
        break;
      }
      if (dynamic) {
        if (parts[i].empty()) {
          matched = false;
          break;
        }
        // "{id}" has four characters; without its braces the parameter is stored as "id".
        m.params[seg.substr(1, seg.size() - 2)] = parts[i];
      } else if (seg != parts[i]) {
        matched = false;
        break;
      }
    }
    // The loop only proves that the pattern's segments fit. A longer path must fail here:
    // /api/brand/sync against /api/brand ends with i at 2 and three parts.
    if (matched && i == parts.size()) {
      m.route = c.route;
      return m;
    }
  }
  return {};
}

// The prefixes end in a slash so that a name like /apiary is not taken for the API; the bare forms
// therefore need their own comparison.
bool is_service_path(std::string_view path) {
  return path.starts_with("/api/") || path.starts_with("/invite/") ||
         path.starts_with("/audience/") || path == "/api" || path == "/invite" ||
         path == "/audience";
}

// The set both sorts and removes duplicates, so a route that lists HEAD or OPTIONS itself does not
// repeat them. GET and POST give "GET, HEAD, OPTIONS, POST".
std::string allow_header(const Route& route) {
  std::set<std::string> methods{"OPTIONS"};
  for (const auto& m : route.methods) {
    methods.emplace(m.method);
    if (m.method == "GET") methods.emplace("HEAD");
  }
  std::string out;
  for (const auto& m : methods) {
    if (!out.empty()) out += ", ";
    out += m;
  }
  return out;
}

}  // namespace vornic::http
