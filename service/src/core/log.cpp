/*
 * Writes time-stamped lines to standard error and masks credentials in URLs and headers. The three
 * level functions share one writer and one mutex, so lines from different threads do not mix. The
 * redaction helpers are separate: the writer applies none of them, so callers must redact before
 * they log.
 */
#include "core/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/text.h"
#include "core/time.h"

namespace vornic::log {

namespace {
std::mutex g_mutex;
std::atomic<bool> g_quiet{false};

void write(const char* level, std::string_view line) {
  // The time is taken before the lock, so under contention lines can appear slightly out of time
  // order.
  std::string ts = iso_from_ms(Clock().now_ms());
  std::lock_guard lock(g_mutex);
  // The precision argument is needed because a string_view need not end in a zero byte.
  std::fprintf(stderr, "%s %s %.*s\n", ts.c_str(), level, static_cast<int>(line.size()),
               line.data());
}
}  // namespace

void error(std::string_view line) {
  write("ERROR", line);
}
void warn(std::string_view line) {
  write("WARN", line);
}
void info(std::string_view line) {
  if (!g_quiet.load()) write("INFO", line);
}
void set_quiet(bool quiet) {
  g_quiet.store(quiet);
}

// Short words such as "key" and "code" must match the whole name, so "zipcode" stays readable,
// while "token" and "secret" count anywhere in the name.
static bool is_sensitive_param(std::string_view name) {
  std::string n = to_lower(name);
  static const char* names[] = {"token",  "apikey",           "api_key",       "key",
                                "secret", "password",         "code",          "signature",
                                "sig",    "access_token",     "refresh_token", "client_secret",
                                "state",  "hub.verify_token", "auth"};
  for (const char* s : names) {
    if (n == s) return true;
  }
  return n.find("token") != std::string::npos || n.find("secret") != std::string::npos;
}

std::string redact_url(std::string_view url) {
  size_t q = url.find('?');
  if (q == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, q + 1));
  auto pairs = split(url.substr(q + 1), '&');
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i) out.push_back('&');
    size_t eq = pairs[i].find('=');
    // The name is decoded for the comparison only, so %74oken is recognised as token while the
    // output keeps the original spelling. For "?token=abc&x=1" the result is
    // "?token=[redacted]&x=1".
    std::string name = uri_decode(pairs[i].substr(0, eq));
    if (eq != std::string::npos && is_sensitive_param(name)) {
      out += pairs[i].substr(0, eq) + "=[redacted]";
    } else {
      out += pairs[i];
    }
  }
  return out;
}

bool is_sensitive_header(std::string_view name) {
  std::string n = to_lower(name);
  return n == "authorization" || n == "cookie" || n == "set-cookie" || n == "x-api-key" ||
         n == "x-vornic-token" || n == "proxy-authorization" ||
         n.find("signature") != std::string::npos || n.find("secret") != std::string::npos ||
         n.find("token") != std::string::npos;
}

std::vector<std::pair<std::string, std::string>> redact_headers(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(headers.size());
  // Names, order and repeated headers are kept; only values change.
  for (const auto& [name, value] : headers) {
    out.emplace_back(name, is_sensitive_header(name) ? "[redacted]" : value);
  }
  return out;
}

}  // namespace vornic::log
