#pragma once
// Reading the paging parameters of the inbox's list routes from query text.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vornic::messaging {

// The leading integer of the text, read like a browser's parseInt: optional blanks, an optional
// sign, digits; nothing when no digit leads.
std::optional<int64_t> leading_integer(std::string_view text);

// A page size: `fallback` when absent, unreadable or 0, otherwise clamped to 1..`max`.
int64_t page_limit(std::string_view text, int64_t fallback = 50, int64_t max = 100);
// An offset: 0 when absent or unreadable, never negative.
int64_t page_offset(std::string_view text);

// A history cursor instant in epoch milliseconds: a positive number below 10,000,000,000 is
// seconds, a larger one milliseconds, anything else an ISO date text. Nothing when unreadable.
std::optional<int64_t> cursor_instant_ms(std::string_view text);

}  // namespace vornic::messaging
