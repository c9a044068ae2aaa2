/*
 * Looks up headers, query parameters, path segments and cookies, and parses the query string.
 * Lookups return an empty string for a missing name, so the has_ methods are needed to tell absent
 * from empty.
 */
#include "http/request.h"

#include "core/text.h"

namespace vornic::http {

std::string Request::header(std::string_view name) const {
  // Stored names are already lower case, so only the argument is converted.
  std::string lower = to_lower(name);
  for (const auto& [n, v] : headers) {
    if (n == lower) return v;
  }
  return {};
}

bool Request::has_header(std::string_view name) const {
  std::string lower = to_lower(name);
  for (const auto& [n, v] : headers) {
    if (n == lower) return true;
  }
  return false;
}

std::string Request::query_param(std::string_view name) const {
  auto it = query.find(std::string(name));
  return it == query.end() ? std::string() : it->second;
}

bool Request::has_query(std::string_view name) const {
  return query.count(std::string(name)) > 0;
}

std::string Request::param(std::string_view name) const {
  auto it = params.find(std::string(name));
  return it == params.end() ? std::string() : it->second;
}

std::string Request::cookie(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    // Several cookie headers may be present; the search goes on until the name is found.
    if (n != "cookie") continue;
    for (const auto& piece : split(v, ';')) {
      auto item = trim(piece);
      // Split at the first equals sign, so "a=b=c" gives the value "b=c".
      size_t eq = item.find('=');
      if (eq == std::string_view::npos) continue;
      if (trim(item.substr(0, eq)) == name) {
        auto value = trim(item.substr(eq + 1));
        // The length test keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
          value = value.substr(1, value.size() - 2);
        }
        return uri_decode(value);
      }
    }
  }
  return {};
}

std::multimap<std::string, std::string> parse_query(std::string_view query) {
  std::multimap<std::string, std::string> out;
  if (query.empty()) return out;
  for (const auto& pair : split(query, '&')) {
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // Without an equals sign substr takes the whole pair, so "a&b=1" gives an empty "a" and "b" as
    // "1".
    std::string name = uri_decode(pair.substr(0, eq), true);
    std::string value =
        eq == std::string::npos ? std::string() : uri_decode(pair.substr(eq + 1), true);
    out.emplace(std::move(name), std::move(value));
  }
  return out;
}

}  // namespace vornic::http
