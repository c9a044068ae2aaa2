/*
 * Builds responses and their headers, including cookies.
 */
#include "http/response.h"

#include "core/text.h"

namespace vornic::http {

Response& Response::set_cookie(std::string_view name, std::string_view value,
                               const CookieOptions& options) {
  std::string cookie(name);
  cookie += '=';
  cookie += uri_component_encode(value);
  cookie += "; Path=" + options.path;
  // Immediate expiry takes precedence over max_age. A negative max_age writes no attribute,
  // leaving a session cookie, while 0 is written out.
  if (options.expire_now) {
    cookie += "; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT";
  } else if (options.max_age >= 0) {
    cookie += "; Max-Age=" + std::to_string(options.max_age);
  }
  if (options.http_only) cookie += "; HttpOnly";
  if (options.secure) cookie += "; Secure";
  if (!options.same_site.empty()) cookie += "; SameSite=" + options.same_site;
  // Appended rather than replaced, so each cookie gets its own header line.
  headers.emplace_back("Set-Cookie", std::move(cookie));
  return *this;
}

std::string Response::header_value(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equals_icase(n, name)) return v;
  }
  return {};
}

Response Response::empty(int status) {
  Response r;
  r.status = status;
  // Clears the default JSON type, as there is no body to describe.
  r.content_type.clear();
  return r;
}

Response Response::text(int status, std::string body, std::string content_type) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

Response Response::redirect(int status, std::string location) {
  // Starts from the empty response, so a redirect has no body or content type.
  Response r = empty(status);
  r.header("Location", std::move(location));
  return r;
}

}  // namespace vornic::http
