/*
 * Converts between epoch milliseconds and ISO-8601 text with its own calendar arithmetic, so
 * neither direction depends on the time zone of the machine. Formatting splits the number into
 * days and a remainder and turns the days into a date; parsing reads the fields from left to
 * right, turns the date into days and subtracts the offset. The two day conversions are inverses
 * and must be changed together.
 */
#include "core/time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace vornic {

int64_t Clock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

// Days since 1970-01-01 for a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end of the year. 1970-01-01
  // becomes year 1969, era 4, year 369 of the era and day 306: 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Division truncates towards zero, so negative values are shifted first to make it round down.
  // That keeps doe within 0 to 146096 for dates before the era that starts at zero.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool read_digits(std::string_view text, size_t& pos, size_t count, int& out) {
  if (pos + count > text.size()) return false;
  out = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  // The position moves only when all digits were read, but `out` may already be overwritten on
  // failure.
  pos += count;
  return true;
}

}  // namespace

std::string iso_from_ms(int64_t ms) {
  // Rounds down for times before 1970 too, so the millisecond part is never negative: -1 gives
  // second -1 and 999 ms, printed as 1969-12-31T23:59:59.999Z.
  int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  int millis = static_cast<int>(ms - seconds * 1000);
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rem = seconds - days * 86400;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<long long>(y),
                m, d, static_cast<int>(rem / 3600), static_cast<int>(rem % 3600 / 60),
                static_cast<int>(rem % 60), millis);
  return buf;
}

std::string iso_from_seconds(int64_t seconds) {
  return iso_from_ms(seconds * 1000);
}

std::optional<int64_t> parse_iso_ms(std::string_view text) {
  size_t pos = 0;
  int year, month, day, hour = 0, minute = 0, second = 0, millis = 0;
  // The end of the text is tested before text[pos++], because read_digits may leave the position
  // exactly there.
  if (!read_digits(text, pos, 4, year) || pos >= text.size() || text[pos++] != '-') return {};
  if (!read_digits(text, pos, 2, month) || pos >= text.size() || text[pos++] != '-') return {};
  if (!read_digits(text, pos, 2, day)) return {};
  if (month < 1 || month > 12 || day < 1 || day > 31) return {};
  int64_t offset_seconds = 0;
  if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
    ++pos;
    if (!read_digits(text, pos, 2, hour) || pos >= text.size() || text[pos++] != ':') return {};
    if (!read_digits(text, pos, 2, minute)) return {};
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!read_digits(text, pos, 2, second)) return {};
    }
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      int digits = 0;
      millis = 0;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Digits after the third are read but dropped, and shorter fractions are scaled up below:
        // ".5" gives 500 and ".123456" gives 123.
        if (digits < 3) millis = millis * 10 + (text[pos] - '0');
        ++digits;
        ++pos;
      }
      if (digits == 0) return {};
      for (int i = digits; i < 3; ++i) millis *= 10;
    }
    if (pos < text.size()) {
      char zone = text[pos];
      if (zone == 'Z' || zone == 'z') {
        ++pos;
      } else if (zone == '+' || zone == '-') {
        ++pos;
        int oh, om = 0;
        if (!read_digits(text, pos, 2, oh)) return {};
        if (pos < text.size() && text[pos] == ':') ++pos;
        if (pos < text.size() && !read_digits(text, pos, 2, om)) return {};
        offset_seconds = (oh * 3600 + om * 60) * (zone == '+' ? 1 : -1);
      }
    }
    // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
    if (hour > 23 || minute > 59 || second > 60) return {};
  }
  if (pos != text.size()) return {};
  int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The offset is subtracted to reach UTC: 10:04:05+05:30 is 04:34:05Z. Without a zone the time is
  // taken as UTC, and a bare date as its midnight.
  int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
  return seconds * 1000 + millis;
}

}  // namespace vornic
