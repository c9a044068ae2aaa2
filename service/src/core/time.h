#pragma once
// Time as the service sees it: a clock that tests can move, and the one ISO formatter.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornic {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t now_ms() const;
  int64_t now_seconds() const { return now_ms() / 1000; }
};

// A clock that stands still until a test moves it.
class ManualClock : public Clock {
 public:
  explicit ManualClock(int64_t start_ms) : ms_(start_ms) {}
  int64_t now_ms() const override { return ms_.load(); }
  void set_ms(int64_t ms) { ms_.store(ms); }
  void advance_seconds(int64_t s) { ms_.fetch_add(s * 1000); }

 private:
  std::atomic<int64_t> ms_;
};

// "2026-12-21T10:04:05.000Z" for a stored whole-second timestamp.
std::string iso_from_seconds(int64_t seconds);
// "2026-12-21T10:04:05.123Z".
std::string iso_from_ms(int64_t ms);
// Reads ISO-8601 date-times ("2026-12-21", "2026-12-21T10:04:05Z", with fraction or +hh:mm offset)
// into epoch milliseconds.
std::optional<int64_t> parse_iso_ms(std::string_view text);

}  // namespace vornic
