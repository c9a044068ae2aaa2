#pragma once
// One line per event on standard error. Callers pass text that carries no secrets; `redact`
// removes the usual carriers of credentials from text that came from outside.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornic::log {

void error(std::string_view line);
void warn(std::string_view line);
void info(std::string_view line);

// Silences info lines (tests and benchmarks).
void set_quiet(bool quiet);

// Replaces values of token-like query parameters in a URL or query string with "[redacted]".
std::string redact_url(std::string_view url);
// True for header names whose values must never be logged or shown.
bool is_sensitive_header(std::string_view name);
// Copies headers, replacing the values of sensitive ones with "[redacted]".
std::vector<std::pair<std::string, std::string>> redact_headers(
    const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace vornic::log
