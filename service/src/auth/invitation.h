#pragma once
// Invitation tokens: a signed, seven-day payload naming the pending member row the invitation
// created. The row holds the hash of the token's secret, so a token is good for one acceptance,
// is replaced by a newer invitation of the same person, and dies with the row.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vornic {
struct Settings;
namespace store {
class Db;
}
}  // namespace vornic

namespace vornic::auth {

inline constexpr int64_t kInviteLifetimeSeconds = 604800;  // 7 days

struct InvitePayload {
  std::string workspaceId;
  std::string workspaceName;
  std::string email;
  std::string name;
  std::string role;
  int64_t exp = 0;
  std::string memberId;  // the workspace_members row the invitation created or refreshed
  std::string secret;    // random; the row keeps its SHA-256 hex
};

// base64url(JSON payload) + "." + hex HMAC-SHA256 of that text under `key`.
std::string sign_invite_token(std::string_view key, const InvitePayload& payload);

struct InviteVerification {
  bool valid = false;
  std::string reason;  // the sentence shown when not valid
  InvitePayload payload;
};

// Checks format, signature and expiry; the store is not consulted.
InviteVerification verify_invite_token(std::string_view key, std::string_view token,
                                       int64_t now_seconds);

// Signature, expiry and the pending row: the invitation is valid only while its member row
// still exists in the workspace and holds this token's secret.
InviteVerification check_invitation(store::Db& db, const Settings& settings, std::string_view token,
                                    int64_t now_seconds);

// The payload as the invitation page reads it (without the row reference and secret).
Json invite_json(const InvitePayload& payload);

// A fresh random secret for an invitation.
std::string new_invite_secret();
std::string invite_secret_hash(std::string_view secret);

// The invitation key (derived from CRON_SECRET, else SESSION_SECRET); throws ServerError with a
// sentence naming the settings when neither is configured.
std::string require_invite_key(const Settings& settings);

inline constexpr std::string_view kInviteNoLongerValid =
    "This invitation link is no longer valid: it has already been used, replaced by a newer "
    "invitation or revoked.";

}  // namespace vornic::auth
