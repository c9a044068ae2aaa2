// Account credentials without HTTP: password hashes, TOTP codes, recovery codes, slugs and the
// e-mail shape.
#include <gtest/gtest.h>

#include "auth/account_input.h"
#include "auth/password.h"
#include "auth/registration.h"
#include "auth/totp.h"
#include "auth/two_factor.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/settings.h"

namespace vornic::auth {
namespace {

TEST(PasswordHash, SlowHashIsSaltedSelfDescribingAndVerifies) {
  std::string a = hash_password("correct horse");
  std::string b = hash_password("correct horse");
  EXPECT_TRUE(a.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << a;
  EXPECT_NE(a, b);  // a salt per hash
  EXPECT_TRUE(verify_password("correct horse", a, "salt").matches);
  EXPECT_FALSE(verify_password("correct horse", a, "salt").needs_rehash);
  EXPECT_FALSE(verify_password("Correct horse", a, "salt").matches);
}

TEST(PasswordHash, OlderFormVerifiesUnderItsSaltAndAsksForARehash) {
  std::string legacy = crypto::sha256_hex(std::string("hunter22") + "pepper");
  EXPECT_EQ(legacy_password_hash("hunter22", "pepper"), legacy);
  PasswordCheck check = verify_password("hunter22", legacy, "pepper");
  EXPECT_TRUE(check.matches);
  EXPECT_TRUE(check.needs_rehash);
  EXPECT_TRUE(verify_password("hunter22", crypto::sha256_hex("hunter22pepper"), "pepper").matches);
  struct Case {
    const char* candidate;
    std::string stored;
    const char* salt;
  } refused[] = {
      {"hunter22", legacy, "other-salt"},
      {"hunter2", legacy, "pepper"},
      {"", legacy, "pepper"},
      {"hunter22", "", "pepper"},
      {"hunter22", "plain-text-password", "pepper"},
      {"hunter22", legacy.substr(1), "pepper"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(verify_password(c.candidate, c.stored, c.salt).matches) << c.stored;
  }
}

TEST(Totp, MatchesTheReferenceCodes) {
  // The SHA-1 vectors of RFC 6238 (the last six of their eight digits).
  std::string key = "12345678901234567890";
  std::string base32 = crypto::base32_encode(key);
  EXPECT_EQ(decode_totp_secret(base32), key);
  EXPECT_EQ(decode_totp_secret("gezd gnbv-gy3t qojq=" + base32.substr(16)), key);
  struct Case {
    int64_t time;
    const char* code;
  } cases[] = {{59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
               {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
  for (const auto& c : cases) {
    EXPECT_EQ(totp_code(key, c.time / 30), c.code) << c.time;
    EXPECT_TRUE(verify_totp(c.code, base32, c.time)) << c.time;
  }
}

TEST(Totp, AcceptsOneStepEitherSideAndNothingFurther) {
  std::string secret = "JBSWY3DPEHPK3PXP";
  std::string key = decode_totp_secret(secret);
  const int64_t now = 1766300015;  // inside a step
  const int64_t step = now / 30;
  struct Case {
    int64_t offset;
    bool accepted;
  } cases[] = {{0, true}, {-1, true}, {1, true}, {-2, false}, {2, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(verify_totp(totp_code(key, step + c.offset), secret, now), c.accepted) << c.offset;
  }
  std::string code = totp_code(key, step);
  EXPECT_TRUE(verify_totp(code.substr(0, 3) + " " + code.substr(3), secret, now));
  for (const std::string& bad :
       {code.substr(0, 5), code + "0", std::string("12a456"), std::string()}) {
    EXPECT_FALSE(verify_totp(bad, secret, now)) << bad;
  }
  EXPECT_FALSE(verify_totp(code, "", now));
}

TEST(TwoFactorMaterial, SecretIsSealedAtRestAndRecoveryCodesHashed) {
  Settings settings;
  settings.arattai_credentials_key = std::string(40, 'k');
  std::string sealed = seal_totp_secret(settings, "JBSWY3DPEHPK3PXP");
  EXPECT_TRUE(is_sealed_secret(sealed));
  EXPECT_EQ(sealed.find("JBSWY3DP"), std::string::npos);
  EXPECT_EQ(open_totp_secret(settings, sealed), "JBSWY3DPEHPK3PXP");
  EXPECT_EQ(open_totp_secret(settings, "JBSWY3DPEHPK3PXP"), "JBSWY3DPEHPK3PXP");  // older rows

  Settings other = settings;
  other.arattai_credentials_key = std::string(40, 'x');
  EXPECT_FALSE(open_totp_secret(other, sealed));
  other.arattai_credentials_key.clear();
  EXPECT_FALSE(open_totp_secret(other, sealed));
  EXPECT_THROW(seal_totp_secret(other, "JBSWY3DPEHPK3PXP"), ApiError);

  Json stored = Json::array({hash_recovery_code("VORNIC-AB12-CD34"), "VORNIC-ZZ99-YY88"});
  auto hashes = stored_recovery_hashes(stored);
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_EQ(find_recovery_code(hashes, "vornicab12cd34"), 0u);
  EXPECT_EQ(find_recovery_code(hashes, " vornic-zz99 yy88 "), 1u);
  EXPECT_FALSE(find_recovery_code(hashes, "VORNIC-AB12-CD35"));
  EXPECT_FALSE(find_recovery_code(hashes, " - "));
}

TEST(OrganizationSlug, FollowsTheNamingRules) {
  const int64_t ms = 1766300000123;
  struct Case {
    const char* name;
    std::string slug;
  } cases[] = {
      {"Acme Store!!", "acme-store"},
      {"  --Tea & Coffee  Co.-- ", "tea-coffee-co"},
      {"Café Número 1", "caf-n-mero-1"},
      {"!!!", "org-"},
  };
  for (const auto& c : cases) {
    std::string slug = organization_slug(c.name, ms);
    if (c.slug.starts_with("org-")) {
      EXPECT_TRUE(slug.starts_with("org-")) << slug;
      EXPECT_GT(slug.size(), 4u);
      EXPECT_EQ(slug.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", 4),
                std::string::npos);
    } else {
      EXPECT_EQ(slug, c.slug) << c.name;
    }
  }
}

TEST(AccountInput, EmailShape) {
  for (const char* good : {"a@b.co", "first.last@mail.acme.test", "x+y@d.io"}) {
    EXPECT_TRUE(looks_like_email(good)) << good;
  }
  for (const char* bad : {"", "plain", "@acme.test", "a@", "a@acme", "a@.test", "a@acme.",
                          "a b@acme.test", "a@@acme.test", "a@acme .test"}) {
    EXPECT_FALSE(looks_like_email(bad)) << bad;
  }
  EXPECT_EQ(char_count("Café"), 4u);
}

}  // namespace
}  // namespace vornic::auth
