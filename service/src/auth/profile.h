#pragma once
// The signed-in user's own account: the profile the console loads, its updates (two-factor
// authentication included) and self-service closure.
#include <cstdint>
#include <string_view>

#include "auth/session.h"
#include "core/json.h"

namespace vornic {
struct Settings;
namespace store {
class Db;
}
}  // namespace vornic

namespace vornic::auth {

// The `user` object of GET /api/auth/me; null when the user no longer exists. The TOTP secret
// and the recovery codes never leave the service: their keys are always empty.
Json load_user_profile(store::Db& db, const SessionContext& session);

// Applies the fields present in `body` and answers the written ones (`updatedAt` included).
// Turning two-factor authentication on, off, or replacing its secret or recovery codes needs a
// valid current code in `twoFactorCode` (for turning on: a code of the new secret).
// Throws BadRequest, TooManyRequests or Unavailable (no key for secrets at rest).
Json update_profile(store::Db& db, const Settings& settings, const SessionContext& session,
                    const Json& body, std::string_view client_address, int64_t now_seconds);

// Freezes the account for compliance retention and ends all of its sessions; no data is deleted.
void close_account(store::Db& db, std::string_view user_id, int64_t now_seconds);
// Ends every session of the user (password reset, closure, "sign out everywhere").
void end_all_sessions(store::Db& db, std::string_view user_id);

}  // namespace vornic::auth
