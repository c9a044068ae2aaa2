/*
 * Builds identifiers by joining the caller's prefix with clock digits, random characters from the
 * crypto module, or both. Nothing here checks for collisions; uniqueness rests on the randomness
 * and the time part.
 */
#include "core/ids.h"

#include "core/crypto.h"

namespace vornic::ids {

std::string timed(std::string_view prefix, int64_t now_ms, size_t random_chars) {
  std::string id(prefix);
  id += std::to_string(now_ms);
  if (random_chars > 0) {
    id += '_';
    id += crypto::random_base36(random_chars);
  }
  return id;
}

// Takes digits from the low end and puts each in front: 1295 gives z, then 35 gives z, so "zz".
static std::string base36(int64_t value) {
  static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (value <= 0) return "0";
  std::string out;
  while (value > 0) {
    out.insert(out.begin(), digits[value % 36]);
    value /= 36;
  }
  return out;
}

std::string random_then_time(std::string_view prefix, int64_t now_ms, size_t random_chars) {
  std::string time = base36(now_ms);
  // Four digits repeat after 36^4 = 1,679,616 ms, about 28 minutes, so this part cannot be used to
  // sort or date an id.
  if (time.size() > 4) time = time.substr(time.size() - 4);
  return std::string(prefix) + crypto::random_base36(random_chars) + time;
}

std::string random(std::string_view prefix, size_t random_chars) {
  return std::string(prefix) + crypto::random_base36(random_chars);
}

std::string uuid() {
  return crypto::random_uuid();
}

std::string uuid_hex16(std::string_view prefix) {
  std::string hex;
  for (char c : crypto::random_uuid()) {
    if (c != '-') hex.push_back(c);
  }
  // Of these 16 digits the thirteenth is the fixed version digit, which leaves 60 random bits.
  return std::string(prefix) + hex.substr(0, 16);
}

}  // namespace vornic::ids
