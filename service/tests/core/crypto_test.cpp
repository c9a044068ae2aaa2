// Known-answer checks of the primitives every token and secret depends on.
#include <gtest/gtest.h>

#include "core/crypto.h"

namespace vornic::crypto {
namespace {

// Compares the helpers with fixed strings where the result is determined by the input, and checks
// properties where it is random. One table drives each encoding in both directions, while sealed
// and random values are judged by round trip, refusal and shape. The tests share no state, and
// each builds its own key.
TEST(Crypto, DigestsMatchPublishedVectors) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231 test case 2.
  EXPECT_EQ(hex_encode(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // RFC 2202 test case 2.
  EXPECT_EQ(hex_encode(hmac_sha1("Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

TEST(Crypto, EncodingsRoundTripAndRejectForeignAlphabets) {
  // The last row needs both characters on which the two base64 alphabets differ: bytes fb ff split
  // into the six-bit values 62, 63 and 60, giving "+/8" or "-_8". The empty row must decode to an
  // empty string, which is not the same as a refusal.
  struct Case {
    const char* raw;
    const char* b64;
    const char* b64url;
    const char* b32;
  } cases[] = {
      {"", "", "", ""},
      {"f", "Zg==", "Zg", "MY"},
      {"fo", "Zm8=", "Zm8", "MZXQ"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy", "MZXW6YTBOI"},
      {"\xfb\xff", "+/8=", "-_8", "7P7Q"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.raw), c.b64);
    EXPECT_EQ(base64url_encode(c.raw), c.b64url);
    EXPECT_EQ(base32_encode(c.raw), c.b32);
    EXPECT_EQ(base64_decode(c.b64), std::string(c.raw));
    EXPECT_EQ(base64url_decode(c.b64url), std::string(c.raw));
    EXPECT_EQ(base32_decode(c.b32), std::string(c.raw));
  }
  EXPECT_FALSE(base64url_decode("Zg=="));  // padding is not part of base64url here
  EXPECT_FALSE(base64url_decode("+/8"));
  // Data after a padding sign is refused.
  EXPECT_FALSE(base64_decode("Zg=a"));
  // Base32 input may be in lower case and grouped with spaces.
  EXPECT_EQ(base32_decode("mzxw 6ytb oi"), std::string("foobar"));
}

TEST(Crypto, SealedValuesOpenOnlyWithTheirKeyAndUntouched) {
  std::string key(32, 'k');
  std::string sealed = seal(key, "client-secret");
  EXPECT_TRUE(is_sealed(sealed));
  EXPECT_NE(sealed, seal(key, "client-secret"));  // fresh nonce every time
  EXPECT_EQ(open(key, sealed), std::string("client-secret"));
  EXPECT_FALSE(open(std::string(32, 'x'), sealed));
  std::string tampered = sealed;
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(open(key, tampered));
  // Text that was never sealed is refused, not handed back as it stands.
  EXPECT_FALSE(open(key, "client-secret"));
}

TEST(Crypto, RandomValuesHaveTheirShape) {
  std::string uuid = random_uuid();
  ASSERT_EQ(uuid.size(), 36u);
  // In the 8-4-4-4-12 layout, index 14 is the version digit and index 19 holds the variant, whose
  // top bits 10 allow only 8, 9, a or b.
  EXPECT_EQ(uuid[14], '4');
  EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos);
  std::string b36 = random_base36(64);
  EXPECT_EQ(b36.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  EXPECT_TRUE(constant_time_equal("same", "same"));
  EXPECT_FALSE(constant_time_equal("same", "samE"));
  EXPECT_FALSE(constant_time_equal("same", "same-longer"));
}

}  // namespace
}  // namespace vornic::crypto
