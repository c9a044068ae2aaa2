#pragma once
// The customer service window: free-form replies are allowed for 48 hours after the customer's
// last message; outside it only an approved template may be sent.
#include <cstdint>
#include <optional>
#include <string>

namespace vornic::messaging {

inline constexpr int64_t kServiceWindowMs = 172800000;  // 48 hours
inline constexpr int64_t kServiceWindowSeconds = kServiceWindowMs / 1000;
// A window with less than this left is shown as expiring soon.
inline constexpr int64_t kExpiringSoonMs = 14400000;  // 4 hours

// True while `expires_at` (Unix seconds; nothing when no window was ever opened) lies at or after
// `now_ms`.
bool window_is_open(std::optional<int64_t> expires_at, int64_t now_ms);

struct WindowState {
  std::string status;  // ACTIVE, EXPIRING_SOON or EXPIRED
  int64_t hours_left = 0;
};

// ACTIVE / EXPIRING_SOON with the hours left rounded to the nearest hour (at least 1) while time
// remains; EXPIRED with 0 otherwise.
WindowState window_state(std::optional<int64_t> expires_at, int64_t now_ms);

}  // namespace vornic::messaging
