/*
 * Builds the device record as JSON text from an architecture name fixed by compiler macros and a
 * host name found through a lookup function that the caller supplies.
 */
#include "device_info.h"

#include <glib.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "host_identity.h"

namespace vornic::desktop {

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    // Copied, because a later change to the environment can invalidate the pointer getenv
    // returned.
    return std::string(v);
  };
}

const char* build_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__)
  return "powerpc64";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__loongarch64)
  return "loongarch64";
#else
#error "unknown processor architecture: add its name here"
#endif
}

std::string device_hostname(const EnvLookup& env) {
  for (const char* name : {"HOSTNAME", "COMPUTERNAME"}) {
    std::optional<std::string> v = env(name);
    // The validation protects device_info_json(), since dump() throws on a string that is not
    // valid UTF-8. An empty value passes and is returned.
    if (v && g_utf8_validate(v->data(), static_cast<gssize>(v->size()), nullptr)) return *v;
  }
  return "Desktop Workstation";
}

std::string device_info_json(const EnvLookup& env) {
  // nlohmann::json keeps object keys in a std::map, so they serialise in ascending byte order.
  nlohmann::json info = {
      {"platform", kPlatform},
      {"arch", build_architecture()},
      {"hostname", device_hostname(env)},
      {"isDesktop", true},
  };
  return info.dump();
}

}  // namespace vornic::desktop
