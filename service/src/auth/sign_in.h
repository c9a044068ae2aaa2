#pragma once
// Signing in with e-mail and password, and a second factor when the account has one on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornic {
struct Settings;
namespace store {
class Db;
}
}  // namespace vornic

namespace vornic::auth {

struct SignInRequest {
  std::string email;  // trimmed, lower-cased
  std::optional<std::string> password;
  std::string two_factor_code;  // white space removed
  std::string client_address;
};

struct SignInResult {
  bool requires_two_factor = false;  // password right, no code given yet: no session
  std::string email;
  std::string user_id;
  std::string workspace_id;
  std::string org_id;
  bool arattai_connected = false;
};

// Throws BadRequest, Unauthorized, Forbidden (frozen) or TooManyRequests with the sign-in
// sentences. Failed attempts count toward the limits; a stored password of the older form is
// replaced by the slow hash once the sign-in succeeds.
SignInResult sign_in(store::Db& db, const Settings& settings, const SignInRequest& request,
                     int64_t now_seconds);

// Checks `code` against the account's second factor: a TOTP code of the (stored) secret, else one
// of the recovery codes, which is then used up. False when neither matches.
bool accept_second_factor(store::Db& db, const Settings& settings, std::string_view user_id,
                          std::string_view code, int64_t now_seconds);

}  // namespace vornic::auth
