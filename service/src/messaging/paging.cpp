/*
 * Reads limits, offsets and history cursors from query text, with unusable numbers replaced by a
 * default or reported as nothing.
 */
#include "messaging/paging.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "core/text.h"
#include "core/time.h"

namespace vornic::messaging {

std::optional<int64_t> leading_integer(std::string_view text) {
  text = trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t digits_start = i;
  int64_t value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    // Digits past this bound are skipped rather than added, which keeps the value from
    // overflowing: 12345678901234567890 ends as 1234567890123456.
    if (value < 1000000000000000LL) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == digits_start) return std::nullopt;
  return negative ? -value : value;
}

int64_t page_limit(std::string_view text, int64_t fallback, int64_t max) {
  auto value = leading_integer(text);
  if (!value || *value == 0) return fallback;
  // A negative size ends as 1, not as the fallback: -5 gives 1.
  return std::clamp<int64_t>(*value, 1, max);
}

int64_t page_offset(std::string_view text) {
  auto value = leading_integer(text);
  return value && *value > 0 ? *value : 0;
}

std::optional<int64_t> cursor_instant_ms(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::string copy(text);
  char* end = nullptr;
  double number = std::strtod(copy.c_str(), &end);
  if (end && *end == '\0' && std::isfinite(number)) {
    if (number <= 0) return std::nullopt;
    // 1700000000 is taken as seconds and becomes 1700000000000, while 1700000000000 is above the
    // bound and is kept as it is.
    if (number < 1e10) return static_cast<int64_t>(std::llround(number * 1000));
    return static_cast<int64_t>(std::llround(number));
  }
  return parse_iso_ms(text);
}

}  // namespace vornic::messaging
