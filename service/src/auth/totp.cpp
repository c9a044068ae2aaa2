/*
 * Computes time-based one-time codes and checks typed ones against them. verify_totp tidies the
 * typed code, decodes the secret into key bytes and compares the code with totp_code's answer for
 * three neighbouring time steps. Nothing is kept between calls.
 */
#include "auth/totp.h"

#include <cctype>

#include "core/crypto.h"

namespace vornic::auth {

std::string decode_totp_secret(std::string_view base32_secret) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char raw : base32_secret) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    size_t value = alphabet.find(c);
    if (value == std::string_view::npos) continue;
    // Older bits may shift out of acc, as only the lowest `bits` bits still count. "MZ" gives 12
    // and 25, so acc is 409 with 10 bits; 409 >> 2 is 102, the byte 'f', and two bits stay over.
    acc = (acc << 5) | static_cast<uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

std::string totp_code(std::string_view key, int64_t step) {
  std::string counter(8, '\0');
  auto value = static_cast<uint64_t>(step);
  // Fills from the last byte back, so the counter is big-endian: step 1 becomes seven zero bytes
  // and then 1.
  for (int i = 7; i >= 0; --i) {
    counter[i] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
  std::string mac = crypto::hmac_sha1(key, counter);
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(mac[i])); };
  // An offset of 0 to 15 plus three more bytes stays within the 20 bytes of a SHA-1 MAC.
  size_t offset = byte(mac.size() - 1) & 0x0f;
  uint32_t number = ((byte(offset) & 0x7f) << 24) | (byte(offset + 1) << 16) |
                    (byte(offset + 2) << 8) | byte(offset + 3);
  std::string code = std::to_string(number % 1000000);
  // Keeps leading zeros: 5924 becomes "005924".
  return std::string(6 - code.size(), '0') + code;
}

bool verify_totp(std::string_view code, std::string_view base32_secret, int64_t now_seconds) {
  std::string digits;
  for (char c : code) {
    if (!std::isspace(static_cast<unsigned char>(c))) digits.push_back(c);
  }
  if (digits.size() != 6) return false;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  std::string key = decode_totp_secret(base32_secret);
  if (key.empty()) return false;
  // At 59 seconds the step is 1, so the codes of steps 0, 1 and 2 match.
  int64_t step = now_seconds / 30;
  bool matched = false;
  for (int64_t offset : {0, -1, 1}) {
    // Every step is computed and compared in constant time, so timing shows nothing.
    matched |= crypto::constant_time_equal(totp_code(key, step + offset), digits);
  }
  return matched;
}

}  // namespace vornic::auth
