/*
 * Wraps OpenSSL hashing, message authentication, random data and authenticated encryption, and
 * adds hex, base64 and base32 conversions. Binary data travels in std::string, so results may
 * contain zero bytes. Decoders and open answer bad input with no value, while a failing random
 * source or encryption throws. seal and open are a pair: what one writes, the other reads with the
 * same 32-byte key.
 */
#include "core/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <stdexcept>

namespace vornic::crypto {

// Returns the 32 raw bytes, not text; sha256_hex gives the 64-digit form.
std::string sha256(std::string_view data) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

std::string sha256_hex(std::string_view data) {
  return hex_encode(sha256(data));
}

static std::string hmac(const EVP_MD* md, std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &len);
  // len is set by HMAC to the digest's size, 20 bytes for SHA-1 and 32 for SHA-256; the rest of
  // the buffer is unused.
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  return hmac(EVP_sha256(), key, message);
}

std::string hmac_sha1(std::string_view key, std::string_view message) {
  return hmac(EVP_sha1(), key, message);
}

// One secret can serve several purposes, as each label yields a different key. The result is 32
// bytes long, just what seal and open require.
std::string derive_key(std::string_view secret, std::string_view purpose_label) {
  return hmac_sha256(secret, purpose_label);
}

std::string random_bytes(size_t count) {
  std::string out(count, '\0');
  // A failed draw throws, because the buffer would otherwise pass on as predictable zeros. A count
  // of 0 gives an empty string without asking for random data.
  if (count > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("random source failed");
  }
  return out;
}

std::string random_hex(size_t byte_count) {
  return hex_encode(random_bytes(byte_count));
}

std::string random_base36(size_t count) {
  static const char* alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  out.reserve(count);
  while (out.size() < count) {
    // Draws twice what is asked for, as some bytes are rejected; if that still falls short, the
    // outer loop draws again. A byte of 251 leaves 35 and gives 'z'.
    for (unsigned char b : random_bytes(count * 2)) {
      if (b >= 252) continue;  // 252 = 7 * 36: keeps the draw uniform
      out.push_back(alphabet[b % 36]);
      if (out.size() == count) break;
    }
  }
  return out;
}

std::string random_uuid() {
  std::string b = random_bytes(16);
  // Marks the UUID as version 4: the third group begins with "4". The next line sets the variant,
  // so the fourth begins with 8, 9, a or b.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
  std::string hex = hex_encode(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Only the contents are compared in constant time; a difference in length is answered at once.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Collects the differences of all positions and does not stop at the first, so the time taken
  // does not tell how many leading bytes agree.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string hex_encode(std::string_view data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Accepts both letter cases. An odd length or a character that is not a hex digit gives no value,
// while empty input gives an empty string.
std::optional<std::string> hex_decode(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = value(hex[i]), lo = value(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

namespace {

const char* kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char* kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode64(std::string_view data, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  while (i + 2 < data.size()) {
    uint32_t n = (static_cast<unsigned char>(data[i]) << 16) |
                 (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    out.push_back(alphabet[(n >> 6) & 63]);
    out.push_back(alphabet[n & 63]);
    i += 3;
  }
  // One byte left over gives two characters and two bytes give three; padding fills up to four.
  // "M" becomes "TQ==", or "TQ" without padding.
  size_t rest = data.size() - i;
  if (rest) {
    uint32_t n = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(data[i + 1]) << 8;
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    if (rest == 2) out.push_back(alphabet[(n >> 6) & 63]);
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

// `url` selects '-' and '_' in place of '+' and '/'. The ordinary form also skips line breaks, so
// wrapped text decodes; padding may be left out in either form.
std::optional<std::string> decode64(std::string_view text, bool url, bool allow_pad) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  size_t pads = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (!url && c == '+')
      v = 62;
    else if (!url && c == '/')
      v = 63;
    else if (url && c == '-')
      v = 62;
    else if (url && c == '_')
      v = 63;
    else if (allow_pad && c == '=') {
      ++pads;
      continue;
    } else if (!url && (c == '\n' || c == '\r'))
      continue;
    else
      return std::nullopt;
    if (pads) return std::nullopt;  // data after padding
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  // Two trailing characters leave 4 bits and three leave 2, which are dropped. A single one leaves
  // 6, too few for a byte.
  if (bits >= 6) return std::nullopt;  // a lone trailing character cannot encode a byte
  return out;
}

}  // namespace

std::string base64_encode(std::string_view data) {
  return encode64(data, kBase64, true);
}
std::optional<std::string> base64_decode(std::string_view text) {
  return decode64(text, false, true);
}
std::string base64url_encode(std::string_view data) {
  return encode64(data, kBase64Url, false);
}
std::optional<std::string> base64url_decode(std::string_view text) {
  return decode64(text, true, false);
}

std::string base32_encode(std::string_view data) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : data) {
    acc = (acc << 8) | c;
    bits += 8;
    // One byte can complete two characters, when at least 2 bits were waiting.
    while (bits >= 5) {
      bits -= 5;
      out.push_back(alphabet[(acc >> bits) & 31]);
    }
  }
  // Fills the last group with zero bits and adds no "=". The byte 'f' gives "MY": 12 from its
  // upper five bits, then 24 from the other three shifted left by two.
  if (bits > 0) out.push_back(alphabet[(acc << (5 - bits)) & 31]);
  return out;
}

// Stricter than decode_totp_secret: besides "=", blank and "-", a character outside the alphabet
// makes the whole text invalid. Leftover bits are dropped.
std::optional<std::string> base32_decode(std::string_view text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a';
    else if (c >= '2' && c <= '7')
      v = c - '2' + 26;
    else if (c == '=' || c == ' ' || c == '-')
      continue;
    else
      return std::nullopt;
    acc = (acc << 5) | static_cast<uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

namespace {
// Frees the OpenSSL context on each way out, including a throw. It must not be copied, or the same
// context would be freed twice.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};
constexpr std::string_view kSealPrefix = "v1:";
}  // namespace

std::string seal(std::string_view key32, std::string_view plaintext) {
  if (key32.size() != 32) throw std::invalid_argument("seal needs a 32-byte key");
  // GCM loses its protection when a nonce repeats under one key, so each call draws a new one.
  // Sealing the same text twice therefore gives different results, and sealed values cannot be
  // compared for equality.
  std::string nonce = random_bytes(12);
  std::string cipher(plaintext.size(), '\0');
  unsigned char tag[16];
  CipherCtx c;
  int len = 0;
  // The order matters: the tag can be fetched only after the final step. The ciphertext is as long
  // as the plaintext, as GCM adds no padding.
  if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key32.data()),
                         reinterpret_cast<const unsigned char*>(nonce.data())) != 1 ||
      EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(cipher.data()), &len,
                        reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, nullptr, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) != 1) {
    throw std::runtime_error("encryption failed");
  }
  // Stored as the prefix, then base64 of nonce (12), ciphertext and tag (16). A 5-byte text makes
  // 33 bytes, 44 base64 characters and 47 with the prefix.
  return std::string(kSealPrefix) +
         base64_encode(nonce + cipher + std::string(reinterpret_cast<char*>(tag), 16));
}

// Looks at the prefix alone; whether the rest decodes and opens shows only in open.
bool is_sealed(std::string_view text) {
  return text.starts_with(kSealPrefix);
}

std::optional<std::string> open(std::string_view key32, std::string_view sealed) {
  if (key32.size() != 32 || !is_sealed(sealed)) return std::nullopt;
  auto raw = base64_decode(sealed.substr(kSealPrefix.size()));
  // 28 is the nonce plus the tag, the size of a sealed empty text. Anything shorter must stop
  // here, or the length arithmetic below would wrap around.
  if (!raw || raw->size() < 28) return std::nullopt;
  std::string_view all(*raw);
  auto nonce = all.substr(0, 12);
  auto tag = all.substr(all.size() - 16);
  auto cipher = all.substr(12, all.size() - 28);
  std::string plain(cipher.size(), '\0');
  CipherCtx c;
  int len = 0;
  // The tag has to be set before the final step, which checks it. Until that succeeds the
  // decrypted bytes are unverified, so a wrong key or altered data gives no value and never
  // partial text.
  if (EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key32.data()),
                         reinterpret_cast<const unsigned char*>(nonce.data())) != 1 ||
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                        reinterpret_cast<const unsigned char*>(cipher.data()),
                        static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(tag.data())) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, nullptr, &len) != 1) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace vornic::crypto
