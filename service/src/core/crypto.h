#pragma once
// Cryptographic primitives. Byte strings travel as std::string.
#include <optional>
#include <string>
#include <string_view>

namespace vornic::crypto {

std::string sha256(std::string_view data);
std::string sha256_hex(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view message);
std::string hmac_sha1(std::string_view key, std::string_view message);

// A 256-bit key for one purpose, derived from a configured secret: HMAC-SHA256(secret, label).
std::string derive_key(std::string_view secret, std::string_view purpose_label);

std::string random_bytes(size_t count);
std::string random_hex(size_t byte_count);
// Random characters from 0-9a-z.
std::string random_base36(size_t count);
// Version 4 UUID, lower-case with dashes.
std::string random_uuid();

bool constant_time_equal(std::string_view a, std::string_view b);

std::string hex_encode(std::string_view data);
std::optional<std::string> hex_decode(std::string_view hex);
std::string base64_encode(std::string_view data);
std::optional<std::string> base64_decode(std::string_view text);
// RFC 4648 URL-safe alphabet without padding.
std::string base64url_encode(std::string_view data);
// Accepts only the URL-safe alphabet without padding characters.
std::optional<std::string> base64url_decode(std::string_view text);
std::string base32_encode(std::string_view data);
// Case-insensitive; blanks and padding are ignored.
std::optional<std::string> base32_decode(std::string_view text);

// AES-256-GCM with a random 96-bit nonce. The sealed form is "v1:" + base64(nonce | cipher | tag).
std::string seal(std::string_view key32, std::string_view plaintext);
// Nothing when the text is not a sealed value or fails authentication.
std::optional<std::string> open(std::string_view key32, std::string_view sealed);
bool is_sealed(std::string_view text);

}  // namespace vornic::crypto
