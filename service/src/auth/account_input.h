#pragma once
// Reading account fields from request bodies: types, lengths and the e-mail shape.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vornic::auth {

inline constexpr size_t kMaxEmailChars = 254;
inline constexpr size_t kMaxNameChars = 120;
inline constexpr size_t kMaxPasswordChars = 1024;
inline constexpr size_t kMinPasswordChars = 8;

// One or more characters other than white space and "@", "@", such characters, ".", such
// characters. `email` is already trimmed and lower-cased.
bool looks_like_email(std::string_view email);
// Length in characters (UTF-8 code points).
size_t char_count(std::string_view text);
// Throws BadRequest(sentence) when `text` has more than `max` characters.
void require_at_most(std::string_view text, size_t max, std::string_view sentence);
// A text field: nothing when absent or null; BadRequest(sentence) when of another type.
std::optional<std::string> text_field(const Json& body, std::string_view key,
                                      std::string_view wrong_type_sentence);

}  // namespace vornic::auth
