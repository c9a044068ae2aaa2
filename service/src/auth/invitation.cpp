/*
 * Signs and checks workspace invitation tokens, made of base64url JSON, a full stop and a hex
 * HMAC-SHA256. verify_invite_token judges the token by itself; check_invitation also asks the
 * store whether the member row still holds the hash of the token's secret. Changing or clearing
 * that hash thus withdraws a link before it expires. Refusals come back as a result with a reason,
 * while a missing key throws.
 */
#include "auth/invitation.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "core/settings.h"
#include "core/text.h"
#include "store/db.h"

namespace vornic::auth {

namespace {

// All three values must match one row, so a secret is good only for its own member and workspace.
constexpr std::string_view kPendingInvitation =
    "SELECT 1 FROM workspace_members WHERE id = ?1 AND workspace_id = ?2 "
    "AND invite_secret_hash = ?3";

// Starts from a fresh result, so a refusal never carries a partly read payload.
InviteVerification refuse(std::string reason) {
  InviteVerification v;
  v.reason = std::move(reason);
  return v;
}

}  // namespace

std::string sign_invite_token(std::string_view key, const InvitePayload& p) {
  Json json = {{"workspaceId", p.workspaceId},
               {"workspaceName", p.workspaceName},
               {"email", p.email},
               {"name", p.name},
               {"role", p.role},
               {"exp", p.exp},
               {"memberId", p.memberId},
               {"secret", p.secret}};
  std::string body = crypto::base64url_encode(dump_json(json));
  return body + "." + crypto::hex_encode(crypto::hmac_sha256(key, body));
}

InviteVerification verify_invite_token(std::string_view key, std::string_view token,
                                       int64_t now_seconds) {
  if (token.empty() || token.find('.') == std::string_view::npos) {
    return refuse("Invalid token format");
  }
  // Judged on the first two parts; anything after a second full stop is ignored.
  auto parts = split(token, '.');
  if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) {
    return refuse("Malformed token structure");
  }
  std::string expected = crypto::hex_encode(crypto::hmac_sha256(key, parts[0]));
  // Lower-casing the given signature lets a link whose hex digits were capitalised still match.
  if (!crypto::constant_time_equal(expected, to_lower(parts[1]))) {
    return refuse("Invalid token signature");
  }
  auto decoded = crypto::base64url_decode(parts[0]);
  // Failed decoding gives a null value and failed parsing a non-object, so one test covers both.
  Json json = decoded ? Json::parse(*decoded, nullptr, false) : Json();
  if (!json.is_object()) return refuse("Failed to decode payload");

  InviteVerification v;
  auto& p = v.payload;
  p.workspaceId = json_string(json, "workspaceId").value_or("");
  p.workspaceName = json_string(json, "workspaceName").value_or("");
  p.email = normalize_email(json_string(json, "email").value_or(""));
  p.name = json_string(json, "name").value_or("");
  // A missing role falls back to AGENT. Other missing strings become empty, and those that are
  // required are caught below.
  p.role = json_string(json, "role").value_or("AGENT");
  p.exp = json_int(json, "exp").value_or(0);
  p.memberId = json_string(json, "memberId").value_or("");
  p.secret = json_string(json, "secret").value_or("");
  // An exp that cannot be read as an integer becomes 0 and so counts as expired. The last second
  // is still valid: exp 1000 passes at 1000 and fails at 1001.
  if (json.contains("exp") && p.exp < now_seconds) return refuse("Invitation link has expired");
  // Every token this service signs names its member row; one without is not an invitation.
  if (p.memberId.empty() || p.secret.empty() || p.workspaceId.empty() || p.email.empty()) {
    return refuse("Failed to decode payload");
  }
  v.valid = true;
  return v;
}

InviteVerification check_invitation(store::Db& db, const Settings& settings, std::string_view token,
                                    int64_t now_seconds) {
  InviteVerification v = verify_invite_token(require_invite_key(settings), token, now_seconds);
  if (!v.valid) return v;
  // The query selects a constant, so the presence of a value, not the value itself, says whether a
  // row matched.
  bool pending = db.scalar_int(kPendingInvitation, v.payload.memberId, v.payload.workspaceId,
                               invite_secret_hash(v.payload.secret))
                     .has_value();
  if (!pending) return refuse(std::string(kInviteNoLongerValid));
  return v;
}

// Leaves out memberId and secret, so this JSON cannot be used to rebuild the token's payload.
Json invite_json(const InvitePayload& p) {
  return Json{{"workspaceId", p.workspaceId},
              {"workspaceName", p.workspaceName},
              {"email", p.email},
              {"name", p.name},
              {"role", p.role},
              {"exp", p.exp}};
}

std::string new_invite_secret() {
  return crypto::random_hex(24);
}

// The same hash has to be used when the member row is written and when it is looked up; a change
// here would invalidate the pending invitations.
std::string invite_secret_hash(std::string_view secret) {
  return crypto::sha256_hex(secret);
}

// check_invitation takes its key from here, so a missing one ends in an error instead of an HMAC
// under an empty key.
std::string require_invite_key(const Settings& settings) {
  std::string key = keys::invite(settings);
  if (key.empty()) {
    throw ServerError(
        "Invitations are not available: the service has no invitation key configured.",
        "neither CRON_SECRET nor SESSION_SECRET is set");
  }
  return key;
}

}  // namespace vornic::auth
