#pragma once
// Small text operations shared by every subsystem.
#include <string>
#include <string_view>
#include <vector>

namespace vornic {

std::string_view trim(std::string_view text);
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
bool starts_with_icase(std::string_view text, std::string_view prefix);
bool equals_icase(std::string_view a, std::string_view b);
std::vector<std::string> split(std::string_view text, char separator);

// Percent-encoding as a URI component (unreserved characters and !'()* kept, like the browser's).
std::string uri_component_encode(std::string_view text);
// Percent-decoding; malformed escapes are kept as they are. `plus_as_space` for form bodies.
std::string uri_decode(std::string_view text, bool plus_as_space = false);

// Normalised e-mail address: trimmed and lower-cased.
std::string normalize_email(std::string_view email);

// Escapes text for HTML element and attribute content.
std::string html_escape(std::string_view text);

// Replaces invalid UTF-8 sequences with U+FFFD and cuts to at most `max_chars` code points.
std::string utf8_truncate(std::string_view text, size_t max_chars);

}  // namespace vornic
