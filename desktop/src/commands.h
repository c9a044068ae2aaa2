// The commands the console page may call over the IPC bridge. A message is JSON text
// {"command": <name>, "args": {...}}; the answer is JSON text, or an error message.
//
//   get_desktop_device_info                       -> {arch, hostname, isDesktop, platform}
//   http_fetch {method, url, headers, body,       -> {rid, status, statusText, url, headers}
//               maxRedirections, connectTimeout,     once the response headers are in
//               proxy?, signalId?}
//   http_fetch_read_body {rid}                    -> {chunk: base64, done}
//   http_fetch_cancel {rid} or {signalId}         -> null
//   http_fetch_cancel_body {rid}                  -> null
//   biometric_status                              -> {isAvailable, biometryType, error?}
//   biometric_authenticate {reason, options?}     -> null, or an error when cancelled or failed
//
// Anything else is answered "command <name> not found". The biometric facility's secure-storage
// operations are deliberately not offered.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "biometric.h"
#include "device_info.h"
#include "http_client.h"

namespace vornic::desktop {

struct CommandReply {
  std::function<void(std::string json)> ok;
  std::function<void(std::string message)> fail;
};

class CommandRouter {
 public:
  CommandRouter(NativeHttpClient& http, BiometricPrompt& biometric, EnvLookup env)
      : http_(http), biometric_(biometric), env_(std::move(env)) {}

  // Answers exactly once, now or later on the main loop.
  void handle(std::string_view message, CommandReply reply);

 private:
  NativeHttpClient& http_;
  BiometricPrompt& biometric_;
  EnvLookup env_;
};

// Strict base64 (standard alphabet, padding required); std::nullopt when `text` is not that.
std::optional<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

}  // namespace vornic::desktop
