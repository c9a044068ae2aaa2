#pragma once
// Row identifiers: a type prefix plus time and randomness, made in one place.
#include <cstdint>
#include <string>
#include <string_view>

namespace vornic::ids {

// prefix + ms + "_" + `random_chars` base-36 characters, e.g. "cmp_1766300000000_x9ab".
std::string timed(std::string_view prefix, int64_t now_ms, size_t random_chars = 4);
// prefix + `random_chars` base-36 + the last four base-36 characters of the time, e.g.
// "usr_k2j9x0a1b2c".
std::string random_then_time(std::string_view prefix, int64_t now_ms, size_t random_chars = 7);
// prefix + `random_chars` base-36 characters.
std::string random(std::string_view prefix, size_t random_chars);
// A version 4 UUID.
std::string uuid();
// prefix + the first 16 hex characters of a random UUID without dashes.
std::string uuid_hex16(std::string_view prefix);

}  // namespace vornic::ids
