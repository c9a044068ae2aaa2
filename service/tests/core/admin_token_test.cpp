// The platform administrator's signed token: accept and refuse cases.
#include <gtest/gtest.h>

#include "auth/admin_token.h"
#include "core/crypto.h"
#include "core/settings.h"
#include "http/request.h"

namespace vornic::auth {
namespace {

// Signs administrator sessions with fixed keys and a fixed clock value, then hands them, and
// damaged variants of them, back to the verifier. The first two tests call signer and verifier
// directly with a raw 32-character key. The third goes through request headers and Settings, where
// the key comes from the keys functions. The last covers the separate cron bearer check, which
// compares the header with a plain secret and involves no signed token.
constexpr int64_t kNow = 1766300000;
const std::string kKey(32, 'a');

TEST(AdminToken, VerifiesUntilItsExpirySecond) {
  // The address has outer spaces and capitals on purpose: the claims must come back trimmed and in
  // lower case.
  std::string token = sign_admin_session("  Root@Vornic.TEST ", kKey, kNow);
  auto claims = verify_admin_session(token, kKey, kNow);
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->email, "root@vornic.test");
  EXPECT_EQ(claims->role, "super_admin");
  EXPECT_EQ(claims->exp, kNow + kAdminSessionSeconds);
  // The expiry second itself is still valid; one second later the same token is refused.
  EXPECT_TRUE(verify_admin_session(token, kKey, kNow + kAdminSessionSeconds));
  EXPECT_FALSE(verify_admin_session(token, kKey, kNow + kAdminSessionSeconds + 1));
}

TEST(AdminToken, RefusesAlteredForgedAndMalformedTokens) {
  std::string token = sign_admin_session("root@vornic.test", kKey, kNow);
  std::string payload = token.substr(0, token.find('.'));
  std::string signature = token.substr(token.find('.') + 1);
  std::string altered = token;
  // Picks a letter that differs from the one present, so the payload changes whatever it held.
  altered[3] = altered[3] == 'A' ? 'B' : 'A';
  auto json_of = [](const std::string& text) { return crypto::base64url_encode(text); };
  // Signs any payload with the right key, over the encoded text and not the raw JSON. Cases built
  // with it can therefore fail only on their content: a wrong role, an empty address, an extra
  // member or text that is not JSON.
  auto signed_payload = [&](const std::string& p) {
    return p + "." + crypto::base64url_encode(crypto::hmac_sha256(kKey, p));
  };
  std::string cases[] = {
      altered,
      payload + "==." + signature,  // same payload re-encoded with padding
      payload + "." + signature + "x",
      payload + ".",
      "." + signature,
      payload,
      "",
      signed_payload(json_of(R"({"email":"root@vornic.test","role":"admin","exp":9999999999})")),
      signed_payload(json_of(R"({"email":"","role":"super_admin","exp":9999999999})")),
      signed_payload(json_of(R"({"email":"a@b.c","role":"super_admin","exp":9999999999,"x":1})")),
      signed_payload(json_of("not json")),
  };
  for (const auto& t : cases) EXPECT_FALSE(verify_admin_session(t, kKey, kNow)) << t;
  EXPECT_FALSE(verify_admin_session(token, std::string(32, 'b'), kNow));
  EXPECT_FALSE(verify_admin_session(token, "", kNow));
}

TEST(AdminToken, ReadsCookieOrBearerAndHonoursTheAllowList) {
  Settings settings;
  settings.admin_session_secret = std::string(40, 's');
  std::string token = sign_admin_session("root@vornic.test", keys::admin_session(settings), kNow);
  http::Request bearer;
  // A lower-case scheme and several spaces are accepted here, unlike in the cron check below.
  bearer.headers = {{"authorization", "bearer   " + token}};
  EXPECT_TRUE(read_admin_session(bearer, settings, kNow));
  http::Request cookie;
  cookie.headers = {{"cookie", "a=b; vornic_admin_session=" + token}};
  EXPECT_TRUE(read_admin_session(cookie, settings, kNow));

  // Entries are separated by commas and match despite the space and the capital letter.
  settings.super_admin_allowed_emails = "ops@vornic.test, Root@Vornic.test";
  EXPECT_TRUE(read_admin_session(bearer, settings, kNow));
  settings.super_admin_allowed_emails = "ops@vornic.test";
  EXPECT_FALSE(read_admin_session(bearer, settings, kNow));

  // A key derived for another purpose (an invitation) never verifies an administrator token.
  Settings other;
  other.cron_secret = settings.admin_session_secret;
  std::string invite_signed = sign_admin_session("root@vornic.test", keys::invite(other), kNow);
  http::Request forged;
  forged.headers = {{"authorization", "Bearer " + invite_signed}};
  EXPECT_FALSE(read_admin_session(forged, other, kNow));
}

TEST(AdminToken, CronBearerMustMatchExactly) {
  Settings settings;
  http::Request request;
  request.headers = {{"authorization", "Bearer "}};
  EXPECT_FALSE(is_cron_bearer(request, settings));  // unset secret never matches
  settings.cron_secret = std::string(32, 'c');
  request.headers = {{"authorization", "Bearer " + settings.cron_secret}};
  EXPECT_TRUE(is_cron_bearer(request, settings));
  // Only the case of the scheme differs from the accepted header above.
  request.headers = {{"authorization", "bearer " + settings.cron_secret}};
  EXPECT_FALSE(is_cron_bearer(request, settings));
}

}  // namespace
}  // namespace vornic::auth
