/*
 * Turns a JSON message from the page into a call on the HTTP client, the biometric prompt or the
 * device information, and the result back into JSON text. The helpers check and convert arguments
 * first and throw BadArgs on a mismatch, which handle() turns into a failed reply. Quick commands
 * reply before handle() returns; fetches, body reads and authentication hand the reply's callbacks
 * on to be called later. Binary bodies cross the bridge as base64, through the strict codec at the
 * end.
 */
#include "commands.h"

#include <glib.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vornic::desktop {

using nlohmann::json;

namespace {

// Thrown while reading a command's arguments; becomes the command's error.
struct BadArgs : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Returns a shared null for an absent member, so callers treat "absent" and "null" the same; the
// static object keeps the returned reference valid.
const json& member(const json& args, const char* name) {
  static const json kNull;
  auto it = args.find(name);
  return it == args.end() ? kNull : *it;
}

std::string string_arg(const json& args, const char* name) {
  const json& v = member(args, name);
  if (!v.is_string()) throw BadArgs(std::string(name) + " must be a string");
  return v.get<std::string>();
}

// Accepts whole numbers written as floats too: 7.0 gives 7, while 7.5 and -1 are refused.
std::uint64_t rid_arg(const json& args) {
  const json& v = member(args, "rid");
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return v.get<std::uint64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The bound is 2^53; from there on a double can no longer tell neighbouring integers apart, so
    // an id could silently name another request.
    if (d >= 0 && d == std::floor(d) && d < 9007199254740992.0) {
      return static_cast<std::uint64_t>(d);
    }
  }
  throw BadArgs("rid must be a request id");
}

// A non-negative whole number, or `fallback` when the member is absent or null.
long long count_arg(const json& args, const char* name, long long fallback) {
  const json& v = member(args, name);
  if (v.is_null()) return fallback;
  // Negative integers fail this test, are not floats either, and so reach the throw.
  if (v.is_number_integer() && v.get<long long>() >= 0) return v.get<long long>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (d >= 0 && d == std::floor(d) && d < 1e15) return static_cast<long long>(d);
  }
  throw BadArgs(std::string(name) + " must be a non-negative whole number");
}

// Only url is required. Other members may be absent or null, in which case method, body, proxy and
// signal_id keep the defaults of FetchRequest.
FetchRequest fetch_request(const json& args) {
  FetchRequest r;
  const json& method = member(args, "method");
  if (!method.is_null()) {
    if (!method.is_string()) throw BadArgs("method must be a string");
    r.method = method.get<std::string>();
  }
  r.url = string_arg(args, "url");
  const json& headers = member(args, "headers");
  if (!headers.is_null()) {
    if (!headers.is_array()) throw BadArgs("headers must be a list of [name, value] pairs");
    for (const json& h : headers) {
      // The size is checked before h[0] and h[1] are read, so a short pair is refused rather than
      // indexed out of range.
      if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string()) {
        throw BadArgs("headers must be a list of [name, value] pairs");
      }
      r.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
    }
  }
  const json& body = member(args, "body");
  if (!body.is_null()) {
    if (!body.is_string()) throw BadArgs("body must be base64 text or null");
    // Decoded here, so the request carries raw bytes and bad base64 is reported before any fetch
    // starts.
    std::optional<std::string> bytes = decode_base64(body.get<std::string>());
    if (!bytes) throw BadArgs("body must be base64 text or null");
    r.body = std::move(*bytes);
  }
  // Clamped while still a long long, so the narrowing cast cannot overflow: 5000 becomes 1000, and
  // an absent value gives 20.
  r.max_redirections = static_cast<int>(std::min(count_arg(args, "maxRedirections", 20), 1000LL));
  // Capped at one day, 86,400,000 ms, which fits even a 32-bit long. An absent value is passed on
  // as 0.
  r.connect_timeout_ms = static_cast<long>(
      std::min(count_arg(args, "connectTimeout", 0), static_cast<long long>(24 * 3600 * 1000)));
  const json& proxy = member(args, "proxy");
  if (!proxy.is_null()) {
    if (!proxy.is_string()) throw BadArgs("proxy must be a URL or null");
    r.proxy = proxy.get<std::string>();
  }
  const json& signal = member(args, "signalId");
  if (!signal.is_null()) {
    if (!signal.is_string()) throw BadArgs("signalId must be a string");
    r.signal_id = signal.get<std::string>();
  }
  return r;
}

// Response headers and URLs come from outside and need not be UTF-8; such bytes become U+FFFD
// rather than failing the answer.
std::string dump(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json head_json(const FetchHead& h) {
  json headers = json::array();
  // Headers go out as an array of [name, value] pairs rather than an object, so repeated names
  // such as Set-Cookie and their order survive.
  for (const auto& [name, value] : h.headers) headers.push_back({name, value});
  return {{"rid", h.rid},
          {"status", h.status},
          {"statusText", h.status_text},
          {"url", h.url},
          {"headers", std::move(headers)}};
}

}  // namespace

void CommandRouter::handle(std::string_view message, CommandReply reply) {
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // gets the same failure as a wrongly shaped message.
  json msg = json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!msg.is_object() || !msg.contains("command") || !msg["command"].is_string()) {
    reply.fail("invalid IPC message: expected {\"command\": <name>, \"args\": {...}}");
    return;
  }
  const std::string command = msg["command"].get<std::string>();
  json args = msg.contains("args") ? msg["args"] : json::object();
  if (args.is_null()) args = json::object();
  if (!args.is_object()) {
    reply.fail("invalid args for command " + command + ": expected an object");
    return;
  }

  try {
    if (command == "get_desktop_device_info") {
      reply.ok(device_info_json(env_));
    } else if (command == "http_fetch") {
      // Arguments are read before the callbacks are moved out of reply: a BadArgs thrown here is
      // answered through reply.fail, which must still be intact.
      FetchRequest request = fetch_request(args);
      auto ok = std::move(reply.ok);
      http_.fetch(
          std::move(request), [ok](FetchHead head) { ok(dump(head_json(head))); },
          std::move(reply.fail));
    } else if (command == "http_fetch_read_body") {
      std::uint64_t rid = rid_arg(args);
      auto ok = std::move(reply.ok);
      http_.read_body(
          rid,
          [ok](BodyChunk chunk) {
            // The chunk is plain ASCII once encoded, so this dump needs no replacement of invalid
            // UTF-8.
            ok(json{{"chunk", encode_base64(chunk.bytes)}, {"done", chunk.done}}.dump());
          },
          std::move(reply.fail));
    } else if (command == "http_fetch_cancel") {
      // A rid takes precedence: with both members present the signalId is ignored, and a null rid
      // is then an error.
      if (args.contains("signalId") && !args.contains("rid")) {
        http_.cancel_signal(string_arg(args, "signalId"));
      } else {
        http_.cancel(rid_arg(args));
      }
      reply.ok("null");
    } else if (command == "http_fetch_cancel_body") {
      http_.cancel_body(rid_arg(args));
      reply.ok("null");
    } else if (command == "biometric_status") {
      BiometricStatus s = biometric_.status();
      json out = {{"isAvailable", s.available}, {"biometryType", s.biometry_type}};
      if (s.error) out["error"] = *s.error;
      reply.ok(out.dump());
    } else if (command == "biometric_authenticate") {
      std::string reason = string_arg(args, "reason");
      if (reason.empty()) throw BadArgs("reason must not be empty");
      // The callback holds its own copy of reply, since it runs after handle() has returned.
      biometric_.authenticate(reason, [reply](std::optional<std::string> error) {
        if (error) {
          reply.fail(*error);
        } else {
          reply.ok("null");
        }
      });
    } else {
      reply.fail("command " + command + " not found");
    }
  } catch (const BadArgs& e) {
    reply.fail("invalid args for command " + command + ": " + e.what());
  } catch (const json::exception& e) {
    reply.fail("invalid args for command " + command + ": " + e.what());
  }
}

std::optional<std::string> decode_base64(std::string_view text) {
  // The whole text is checked before GLib sees it, because GLib's decoder skips foreign characters
  // instead of reporting them.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '+' || c == '/';
    if (c == '=') {
      // For 8 characters, '=' passes only at index 6 or 7; at index 5, 5 + 2 < 8 refuses it.
      if (i + 2 < text.size()) return std::nullopt;  // padding only in the last two places
      ++padding;
    } else if (!alpha || padding > 0) {
      return std::nullopt;
    }
  }
  if (text.empty()) return std::string();
  // GLib expects a terminating NUL, which a string_view does not guarantee.
  std::string copy(text);
  gsize len = 0;
  guchar* raw = g_base64_decode(copy.c_str(), &len);
  // The length is passed explicitly because decoded bytes may contain NULs.
  std::string out(reinterpret_cast<char*>(raw), len);
  g_free(raw);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace vornic::desktop
