// The record answered to `get_desktop_device_info`.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vornic::desktop {

// Reads one environment variable; std::nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

EnvLookup process_environment();

// The processor-architecture name fixed at build time ("x86_64", "aarch64", ...).
const char* build_architecture();

// The host name: HOSTNAME; when unset or not valid UTF-8, COMPUTERNAME; when that fails too,
// "Desktop Workstation". An empty value is a value, not a failure.
std::string device_hostname(const EnvLookup& env);

// The device information as JSON text with the keys in ascending byte order:
// {"arch":...,"hostname":...,"isDesktop":true,"platform":"linux"}.
std::string device_info_json(const EnvLookup& env);

}  // namespace vornic::desktop
