/*
 * Reads and changes the signed-in user's own account. load_user_profile gathers the user,
 * workspace, connection, brand profile and memberships into the one JSON object the console reads,
 * with fallbacks where rows are absent. update_profile validates the whole body first, including
 * any two-factor change and the code it needs, and then writes it with a single statement inside a
 * transaction. Closing an account and ending all sessions both work by raising the user's
 * session_version; closing also freezes the row instead of deleting it.
 */
#include "auth/profile.h"

#include "auth/account_input.h"
#include "auth/attempt_limits.h"
#include "auth/sign_in.h"
#include "auth/totp.h"
#include "auth/two_factor.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/time.h"
#include "store/db.h"

namespace vornic::auth {

namespace {

constexpr std::string_view kUser =
    "SELECT id, name, email, COALESCE(avatar_url, ''), COALESCE(phone_number, ''), "
    "COALESCE(job_title, ''), two_factor_enabled FROM users WHERE id = ?1";
constexpr std::string_view kWorkspace = "SELECT id, name FROM workspaces WHERE id = ?1";
constexpr std::string_view kConnection =
    "SELECT webhook_verified, COALESCE(phone_number, '') FROM arattai_credentials "
    "WHERE workspace_id = ?1";
constexpr std::string_view kBrandProfile =
    "SELECT business_name, legal_entity_name, website_url, category, support_email, "
    "support_phone, country, time_zone, arattai_display_name, COALESCE(handle, ''), "
    "allow_promotions, logo_url, bio, street_address, city, privacy_url, terms_url "
    "FROM brand_profiles WHERE workspace_id = ?1";
// The left joins keep a membership in the list even when its workspace or credentials row is
// missing; the COALESCE defaults then fill the gaps. Ordering by rowid keeps the list stable
// between loads.
constexpr std::string_view kMemberships =
    "SELECT m.workspace_id, COALESCE(w.name, ''), COALESCE(w.org_id, ''), m.role, "
    "COALESCE(c.webhook_verified, 0), COALESCE(c.phone_number, '') FROM workspace_members m "
    "LEFT JOIN workspaces w ON w.id = m.workspace_id "
    "LEFT JOIN arattai_credentials c ON c.workspace_id = m.workspace_id "
    "WHERE m.user_id = ?1 ORDER BY m.rowid";
constexpr std::string_view kTwoFactorState =
    "SELECT two_factor_enabled, COALESCE(two_factor_secret, '') FROM users WHERE id = ?1";
// One statement for every combination of fields: ?2, ?4, ... say whether the value that follows
// is written.
constexpr std::string_view kUpdateProfile =
    "UPDATE users SET "
    "name = CASE WHEN ?2 THEN ?3 ELSE name END, "
    "phone_number = CASE WHEN ?4 THEN ?5 ELSE phone_number END, "
    "job_title = CASE WHEN ?6 THEN ?7 ELSE job_title END, "
    "avatar_url = CASE WHEN ?8 THEN ?9 ELSE avatar_url END, "
    "two_factor_enabled = CASE WHEN ?10 THEN ?11 ELSE two_factor_enabled END, "
    "two_factor_secret = CASE WHEN ?12 THEN ?13 ELSE two_factor_secret END, "
    "two_factor_recovery_codes = CASE WHEN ?14 THEN ?15 ELSE two_factor_recovery_codes END, "
    "updated_at = ?16 WHERE id = ?1";
// Member rows carry their own copy of the name, so a rename has to reach them too.
constexpr std::string_view kMemberName =
    "UPDATE workspace_members SET name = ?2 WHERE user_id = ?1";
// Freezing and raising the version happen in one statement, so the account cannot end up frozen
// with its old session version still in force.
constexpr std::string_view kFreeze =
    "UPDATE users SET is_frozen = 1, frozen_at = ?2, freeze_reason = 'USER_REQUESTED_DELETION', "
    "updated_at = ?2, session_version = COALESCE(session_version, 0) + 1 WHERE id = ?1";
constexpr std::string_view kRaiseSessionVersion =
    "UPDATE users SET session_version = COALESCE(session_version, 0) + 1 WHERE id = ?1";
constexpr std::string_view kDeleteDevices = "DELETE FROM user_sessions WHERE user_id = ?1";

constexpr size_t kMaxPhoneChars = 40;
constexpr size_t kMaxAvatarChars = 2048;
constexpr size_t kMaxRecoveryCodes = 20;
constexpr size_t kMaxRecoveryCodeChars = 64;

constexpr std::string_view kNotText = "Profile fields must be text.";
constexpr std::string_view kCodeNeeded =
    "Enter the current 6-digit code from your authenticator app to change two-factor "
    "authentication.";
constexpr std::string_view kWrongCode =
    "Invalid two-factor authentication code. Please check your authenticator app or backup "
    "recovery codes.";

// "https://acme.test//" + "/privacy".
std::string policy_url(const std::string& stored, const std::string& website,
                       std::string_view path) {
  // A stored address wins. Otherwise the path is appended to the website without its trailing
  // slashes, and with neither the result is empty.
  if (!stored.empty()) return stored;
  if (website.empty()) return {};
  std::string base = website;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(path);
}

// A JavaScript-style truth value, as the console sends it.
bool truthy(const Json& value) {
  // The type decides: 0, "" and null are false, while the text "false" and even an empty list or
  // object are true.
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.is_null();
}

// An unset member means "leave the column alone". update_profile turns has_value() into the write
// flags of kUpdateProfile.
struct TwoFactorChange {
  std::optional<bool> enabled;
  std::optional<std::string> sealed_secret;
  std::optional<std::string> codes_json;
};

// Validates the two-factor keys of the body and checks the code their change needs.
TwoFactorChange plan_two_factor_change(store::Db& db, const Settings& settings,
                                       const SessionContext& session, const Json& body,
                                       std::string_view client_address, int64_t now_seconds) {
  TwoFactorChange change;
  std::optional<bool> wanted;
  // A missing key leaves wanted unset, but a key holding null reads as false and therefore asks to
  // turn two-factor off.
  if (auto it = body.find("twoFactorEnabled"); it != body.end()) wanted = truthy(*it);
  std::optional<std::string> secret = text_field(body, "twoFactorSecret", kNotText);
  if (secret) {
    *secret = std::string(trim(*secret));
    std::string key = decode_totp_secret(*secret);
    // The limits apply to the decoded bytes: 10 bytes are 80 bits, which is 16 base32 characters
    // at 5 bits each.
    if (key.size() < 10 || key.size() > 64) {
      throw BadRequest("The two-factor secret must be a base32 text of 16 to 100 characters.");
    }
  }
  std::optional<std::vector<std::string>> codes;
  // Null counts as absent here. An empty list does not: it replaces the stored codes with none.
  if (auto it = body.find("twoFactorRecoveryCodes"); it != body.end() && !it->is_null()) {
    const char* sentence = "Recovery codes must be a list of up to 20 texts.";
    if (!it->is_array() || it->size() > kMaxRecoveryCodes) throw BadRequest(sentence);
    codes.emplace();
    for (const auto& code : *it) {
      if (!code.is_string() || normalize_recovery_code(code.get<std::string>()).empty() ||
          char_count(code.get<std::string>()) > kMaxRecoveryCodeChars) {
        throw BadRequest(sentence);
      }
      // Codes are hashed at once, so the plain texts never reach the statement that stores them.
      codes->push_back(hash_recovery_code(code.get<std::string>()));
    }
  }
  // An ordinary profile edit ends here, without reading the two-factor state or asking for a code.
  if (!wanted && !secret && !codes) return change;

  auto state = db.first(
      kTwoFactorState, [](const store::Row& r) { return std::make_pair(r.boolean(0), r.text(1)); },
      session.userId);
  if (!state) throw Unauthorized("Unauthorized");
  bool enabled = state->first;
  std::optional<std::string> current_secret = open_totp_secret(settings, state->second);
  bool turning_on = wanted && *wanted && !enabled;
  bool turning_off = wanted && !*wanted && enabled;
  // Covers changes to a protection that stays on. Sending back the secret already in use does not
  // count, but any list of codes does, since stored hashes are not compared with the new ones.
  // While two-factor is off, secret and codes can be stored without a code; the check then comes
  // when it is turned on.
  bool replacing = enabled && !turning_off &&
                   ((secret && (!current_secret || *secret != *current_secret)) || codes);

  if (turning_on || turning_off || replacing) {
    std::string code;
    // Spaces are dropped because authenticator apps often show the code in groups: "123 456"
    // becomes "123456".
    for (char c : text_field(body, "twoFactorCode", kNotText).value_or("")) {
      if (!std::isspace(static_cast<unsigned char>(c))) code.push_back(c);
    }
    if (code.empty()) throw BadRequest(std::string(kCodeNeeded));
    // Stands before the verification so that a caller past the limit gets no further guess. A
    // missing code has already been refused above and is not counted as a failed attempt.
    check_attempts(db, kTwoFactorAttempts, session.email, client_address, now_seconds);
    bool accepted;
    if (turning_on) {
      // Turning on is proved with the secret that will be in force: the one in this body, else the
      // one stored earlier. This shows that the user's authenticator really holds it before
      // sign-in starts to depend on it.
      std::optional<std::string> new_secret = secret ? secret : current_secret;
      if (!new_secret) {
        throw BadRequest("A two-factor secret is required to turn on two-factor authentication.");
      }
      accepted = verify_totp(code, *new_secret, now_seconds);
    } else {
      // The code of the secret in use, or one of the recovery codes (then used up), so that a
      // lost authenticator can still be replaced.
      accepted = accept_second_factor(db, settings, session.userId, code, now_seconds);
    }
    if (!accepted) {
      record_failed_attempt(db, kTwoFactorAttempts, session.email, client_address, now_seconds);
      throw BadRequest(std::string(kWrongCode));
    }
    clear_account_attempts(db, kTwoFactorAttempts, session.email);
  }
  // Set only on a real change, so repeating the current state writes nothing. Turning off clears
  // neither secret nor codes, which is why a later turn-on can do without a new secret.
  if (wanted && *wanted != enabled) change.enabled = *wanted;
  // An unchanged secret is not sealed and written again.
  if (secret && (!current_secret || *secret != *current_secret)) {
    change.sealed_secret = seal_totp_secret(settings, *secret);
  }
  if (codes) change.codes_json = dump_json(Json(*codes));
  return change;
}

}  // namespace

// The user row is the only one that must exist. Its callback fills the object and returns true
// just to make the optional non-empty; without a row the function returns JSON null.
Json load_user_profile(store::Db& db, const SessionContext& session) {
  Json user;
  bool found = db.first(
                     kUser,
                     [&](const store::Row& r) {
                       user = Json{{"id", r.text(0)},
                                   {"name", r.text(1)},
                                   {"email", r.text(2)},
                                   {"avatarUrl", r.text(3)},
                                   {"phoneNumber", r.text(4)},
                                   {"jobTitle", r.text(5)},
                                   {"twoFactorEnabled", r.boolean(6)}};
                       return true;
                     },
                     session.userId)
                   .has_value();
  if (!found) return nullptr;

  // The session's values stand in when the workspace row is gone; the callback below overwrites
  // them when it exists.
  std::string workspace_id = session.workspaceId;
  std::string workspace_name = session.workspaceName;
  db.first(
      kWorkspace,
      [&](const store::Row& r) {
        workspace_id = r.text(0);
        workspace_name = r.text(1);
        return true;
      },
      session.workspaceId);
  bool connected = false;
  std::string connected_phone;
  db.first(
      kConnection,
      [&](const store::Row& r) {
        connected = r.boolean(0);
        connected_phone = r.text(1);
        return true;
      },
      workspace_id);

  // Empty texts in the brand profile fall back step by step. With no display name and the business
  // name "Acme", arattaiDisplayName is "Acme"; with both empty it is the workspace name. The
  // support contacts fall back to the user's e-mail and the connected phone.
  Json company = Json::object();
  std::string email = user["email"];
  auto filled = db.first(
      kBrandProfile,
      [&](const store::Row& r) {
        std::string business = r.text(0), website = r.text(2), display = r.text(8);
        std::string support_email = r.text(4), support_phone = r.text(5);
        company = Json{
            {"companyName", !business.empty() ? business : workspace_name},
            {"legalEntityName", r.text(1)},
            {"website", website},
            {"industry", r.text(3)},
            {"supportEmail", !support_email.empty() ? support_email : email},
            {"supportPhone", !support_phone.empty() ? support_phone : connected_phone},
            {"country", r.text(6)},
            {"timezone", r.text(7)},
            {"arattaiDisplayName", !display.empty()    ? display
                                   : !business.empty() ? business
                                                       : workspace_name},
            {"handle", r.text(9)},
            {"allowPromotions", r.is_null(10) || r.integer(10) != 0},
            {"logoUrl", r.is_null(11) ? Json(nullptr) : Json(r.text(11))},
            {"bio", r.text(12)},
            {"streetAddress", r.text(13)},
            {"city", r.text(14)},
            {"privacyUrl", policy_url(r.text(15), website, "/privacy")},
            {"termsUrl", policy_url(r.text(16), website, "/terms")},
        };
        return true;
      },
      workspace_id);
  // Without a brand profile the same keys are sent with defaults, so the reader meets one shape. A
  // key added to one of the two objects belongs in the other as well.
  if (!filled) {
    company = Json{{"companyName", workspace_name},
                   {"legalEntityName", ""},
                   {"website", ""},
                   {"industry", ""},
                   {"supportEmail", email},
                   {"supportPhone", connected_phone},
                   {"country", ""},
                   {"timezone", ""},
                   {"arattaiDisplayName", workspace_name},
                   {"handle", ""},
                   {"allowPromotions", true},
                   {"logoUrl", nullptr},
                   {"bio", ""},
                   {"streetAddress", ""},
                   {"city", ""},
                   {"privacyUrl", ""},
                   {"termsUrl", ""}};
  }

  Json organizations = Json::array();
  db.each(
      kMemberships,
      [&](const store::Row& r) {
        organizations.push_back(Json{{"id", r.text(0)},
                                     {"name", r.text(1)},
                                     {"orgId", r.text(2)},
                                     {"role", r.text(3)},
                                     {"isArattaiConnected", r.integer(4) == 1},
                                     {"phoneNumber", r.text(5)}});
      },
      session.userId);
  // A user without membership rows still gets one entry, built from the session, so the list is
  // never empty.
  if (organizations.empty()) {
    std::string name = !session.organizationName.empty() ? session.organizationName
                       : !workspace_name.empty()         ? workspace_name
                                                         : "Workspace";
    organizations.push_back(Json{{"id", session.organizationId},
                                 {"name", name},
                                 {"role", session.role},
                                 {"isArattaiConnected", connected},
                                 {"phoneNumber", connected_phone}});
  }

  user["role"] = session.role;
  user["workspaceName"] = workspace_name;
  user["workspaceId"] = workspace_id;
  user["activeOrgId"] = workspace_id;
  // Both keys are present but always empty: the stored secret and code hashes are not part of the
  // profile sent out.
  user["twoFactorSecret"] = "";
  user["twoFactorRecoveryCodes"] = Json::array();
  user["isArattaiConnected"] = connected;
  user["arattaiPhoneNumber"] = connected_phone;
  user["companyDetails"] = company;
  user["organizations"] = organizations;
  return user;
}

// Returns the fields that were accepted plus updatedAt, not the whole profile. Of the two-factor
// values only the changed on/off state is echoed, never the secret or the codes.
Json update_profile(store::Db& db, const Settings& settings, const SessionContext& session,
                    const Json& body, std::string_view client_address, int64_t now_seconds) {
  Json updated = Json::object();
  std::optional<std::string> name = text_field(body, "name", kNotText);
  if (name) {
    name = std::string(trim(*name));
    if (name->empty()) throw BadRequest("Name cannot be empty.");
    require_at_most(*name, kMaxNameChars, "Name must be at most 120 characters.");
    updated["name"] = *name;
  }
  // Present with null: the field is cleared.
  struct Field {
    const char* key;
    size_t max;
    const char* too_long;
    bool trimmed;
  };
  static constexpr Field kFields[] = {
      {"phoneNumber", kMaxPhoneChars, "Phone number must be at most 40 characters.", true},
      {"jobTitle", kMaxNameChars, "Job title must be at most 120 characters.", true},
      {"avatarUrl", kMaxAvatarChars, "Profile picture address must be at most 2048 characters.",
       false},
  };
  // Presence is kept apart from the value because two cases look alike in an empty optional: a
  // missing key leaves the column as it is, while a null clears it.
  bool present[3] = {false, false, false};
  std::optional<std::string> values[3];
  for (size_t i = 0; i < 3; ++i) {
    const Field& field = kFields[i];
    if (!body.contains(field.key)) continue;
    present[i] = true;
    values[i] = text_field(body, field.key, kNotText);
    if (values[i] && field.trimmed) values[i] = std::string(trim(*values[i]));
    if (values[i]) require_at_most(*values[i], field.max, field.too_long);
    updated[field.key] = values[i] ? Json(*values[i]) : Json(nullptr);
  }
  // Comes after the plain fields are validated, because checking the code may use up a recovery
  // code; an overlong job title should not cost the user one.
  TwoFactorChange two_factor =
      plan_two_factor_change(db, settings, session, body, client_address, now_seconds);
  if (two_factor.enabled) updated["twoFactorEnabled"] = *two_factor.enabled;

  store::Transaction tx(db);
  // The arguments follow the numbering of kUpdateProfile: the user id is ?1, then seven pairs of
  // flag and value fill ?2 to ?15, and the time is ?16. Swapping or inserting one shifts all that
  // follow. The false given for an unset two-factor state is ignored because its flag is false
  // too.
  db.execute(kUpdateProfile, session.userId, name.has_value(), name, present[0], values[0],
             present[1], values[1], present[2], values[2], two_factor.enabled.has_value(),
             two_factor.enabled.value_or(false), two_factor.sealed_secret.has_value(),
             two_factor.sealed_secret, two_factor.codes_json.has_value(), two_factor.codes_json,
             now_seconds);
  // The member names are a secondary copy: a store error here is logged, and the profile change is
  // still committed.
  if (name) {
    try {
      db.execute(kMemberName, session.userId, *name);
    } catch (const store::Error& e) {
      log::warn(std::string("[Profile Update Exception]: member names not updated: ") + e.what());
    }
  }
  tx.commit();
  updated["updatedAt"] = iso_from_seconds(now_seconds);
  return updated;
}

// Touches only the users row. Memberships and device records stay, unlike in end_all_sessions,
// which deletes the device records.
void close_account(store::Db& db, std::string_view user_id, int64_t now_seconds) {
  db.execute(kFreeze, user_id, now_seconds);
}

// Raising the version is the step that must succeed, so its errors reach the caller. Deleting the
// device records is tidying up, and a store error there is only logged. reset_password calls this
// inside its own transaction, so no transaction is opened here.
void end_all_sessions(store::Db& db, std::string_view user_id) {
  db.execute(kRaiseSessionVersion, user_id);
  try {
    db.execute(kDeleteDevices, user_id);
  } catch (const store::Error& e) {
    log::warn(std::string("[Sign Out Notice]: device records kept: ") + e.what());
  }
}

}  // namespace vornic::auth
