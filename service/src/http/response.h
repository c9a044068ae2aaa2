#pragma once
// What a handler answers. JSON answers are built with `json_response` (http/json_response.h).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornic::http {

struct CookieOptions {
  std::string path = "/";
  long max_age = -1;  // -1: a session cookie
  bool http_only = true;
  bool secure = false;
  std::string same_site = "Lax";
  bool expire_now = false;  // Expires=Thu, 01 Jan 1970 00:00:00 GMT, Max-Age=0
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  Response& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  // The value is percent-encoded once as a URI component.
  Response& set_cookie(std::string_view name, std::string_view value, const CookieOptions& options);
  std::string header_value(std::string_view name) const;

  static Response empty(int status);
  static Response text(int status, std::string body,
                       std::string content_type = "text/plain; charset=utf-8");
  static Response redirect(int status, std::string location);
};

}  // namespace vornic::http
