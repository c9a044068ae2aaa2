/*
 * Compares a window's expiry in seconds with a clock in milliseconds, for a yes or no and for a
 * displayed state.
 */
#include "messaging/service_window.h"

namespace vornic::messaging {

bool window_is_open(std::optional<int64_t> expires_at, int64_t now_ms) {
  return expires_at && *expires_at * 1000 >= now_ms;
}

WindowState window_state(std::optional<int64_t> expires_at, int64_t now_ms) {
  if (!expires_at) return {"EXPIRED", 0};
  int64_t remaining = *expires_at * 1000 - now_ms;
  if (remaining <= 0) return {"EXPIRED", 0};
  // 5400000 ms left gives 2 hours; 1200000 ms rounds to 0, which the next line lifts to 1.
  int64_t hours = (remaining + 1800000) / 3600000;  // nearest whole hour, halves up
  if (hours < 1) hours = 1;
  return {remaining < kExpiringSoonMs ? "EXPIRING_SOON" : "ACTIVE", hours};
}

}  // namespace vornic::messaging
