/*
 * Decides whether a URL belongs to the service's origin and maps the service's page URLs onto the
 * content origin. parse_origin reduces a URL to lower-case scheme, lower-case host and numeric
 * port, and both the scope check and own_page_for compare that result instead of raw text. Input
 * that cannot be parsed gives no origin, so it is refused and has no page.
 */
#include "url_scope.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace vornic::desktop {

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

long default_port(const std::string& scheme) {
  return scheme == "https" ? 443 : 80;
}

}  // namespace

std::string Origin::text() const {
  std::string out = scheme + "://" + host;
  // For https, port 443 is left out and 8443 is appended as ":8443".
  if (port != default_port(scheme)) out += ":" + std::to_string(port);
  return out;
}

std::optional<Origin> parse_origin(std::string_view url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  std::string text(url);
  // No CURLU_GUESS_SCHEME and no default scheme: only absolute URLs qualify.
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return std::nullopt;
  CurlString scheme(raw);
  if (curl_url_get(u.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return std::nullopt;
  CurlString host(raw);
  // CURLU_DEFAULT_PORT fills in a port the URL omits, so an https URL without one and the same URL
  // with ":443" compare equal.
  if (curl_url_get(u.get(), CURLUPART_PORT, &raw, CURLU_DEFAULT_PORT) != CURLUE_OK) {
    return std::nullopt;
  }
  CurlString port(raw);

  Origin o{lower(scheme.get()), lower(host.get()), 0};
  // The parse flag also admits schemes curl does not support, so the restriction to http and https
  // is made here.
  if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
  if (o.host.empty()) return std::nullopt;
  try {
    o.port = std::stol(port.get());
  } catch (...) {
    return std::nullopt;
  }
  return o;
}

std::optional<std::string> own_page_for(std::string_view url, const Origin& service,
                                        std::string_view content_origin) {
  std::optional<Origin> o = parse_origin(url);
  if (!o || !(*o == service)) return std::nullopt;
  std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
  std::string text(url);
  if (!u ||
      curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  // Credentials in the address are never carried over.
  char* raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_USER, &raw, 0) == CURLUE_OK) {
    curl_free(raw);
    return std::nullopt;
  }
  if (curl_url_get(u.get(), CURLUPART_PATH, &raw, 0) != CURLUE_OK) return std::nullopt;
  std::string path = CurlString(raw).get();
  if (path.empty()) path = "/";
  // The slash in the prefix keeps the match to a whole segment: "/api/x" gives no page, while
  // "/apis" does.
  if (path == "/api" || path.starts_with("/api/")) return std::nullopt;
  // The path brings its own leading slash, so content_origin must not end in one.
  std::string page = std::string(content_origin) + path;
  // curl reports an absent query as an error, which here just means no "?" is added; the fragment
  // works alike.
  if (curl_url_get(u.get(), CURLUPART_QUERY, &raw, 0) == CURLUE_OK) {
    page += "?" + std::string(CurlString(raw).get());
  }
  if (curl_url_get(u.get(), CURLUPART_FRAGMENT, &raw, 0) == CURLUE_OK) {
    page += "#" + std::string(CurlString(raw).get());
  }
  return page;
}

bool UrlScope::allows(std::string_view url) const {
  std::optional<Origin> o = parse_origin(url);
  return o && *o == allowed_;
}

std::string UrlScope::refusal(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

}  // namespace vornic::desktop
