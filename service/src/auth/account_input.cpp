/*
 * Checks and reads account values for the handlers in this namespace. The two readers that can
 * refuse a value throw BadRequest with the caller's sentence, while the e-mail check only returns
 * a bool. Text is never trimmed here.
 */
#include "auth/account_input.h"

#include <cctype>

#include "core/errors.h"

namespace vornic::auth {

bool looks_like_email(std::string_view email) {
  auto plain = [](char c) { return c != '@' && !std::isspace(static_cast<unsigned char>(c)); };
  size_t at = email.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  for (char c : email.substr(0, at)) {
    if (!plain(c)) return false;
  }
  std::string_view domain = email.substr(at + 1);
  for (char c : domain) {
    if (!plain(c)) return false;
  }
  // A full stop with at least one character on either side inside the domain.
  size_t dot = domain.find('.', 1);
  // For "a.b" dot is 1 and 2 < 3 holds; "a." gives 2 < 2, and ".b" has no full stop from index 1
  // on, so both fail.
  return dot != std::string_view::npos && dot + 1 < domain.size();
}

size_t char_count(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    // Continuation bytes have the form 10xxxxxx and are skipped: C3 A9 (one accented letter)
    // counts as 1, not 2.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

void require_at_most(std::string_view text, size_t max, std::string_view sentence) {
  if (char_count(text) > max) throw BadRequest(std::string(sentence));
}

std::optional<std::string> text_field(const Json& body, std::string_view key,
                                      std::string_view wrong_type_sentence) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw BadRequest(std::string(wrong_type_sentence));
  return it->get<std::string>();
}

}  // namespace vornic::auth
