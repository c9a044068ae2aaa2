// Writes of the credentials row. Each runs in one transaction: read the stored columns as they
// are (secrets still sealed), change what the caller gives, write the whole row back.
#include "arattai/connection_settings.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "core/ids.h"
#include "core/settings.h"
#include "core/text.h"
#include "http/context.h"
#include "store/db.h"

namespace vornic::arattai {

namespace {

// The stored columns; secret columns hold their sealed form.
struct Columns {
  // Used only when the row is inserted; the upsert leaves the id of an existing row alone.
  std::string id;
  std::string company_id;
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<int64_t> token_expires_at;
  std::string primary_secret;
  std::optional<std::string> secondary_secret;
  std::optional<std::string> phone_number;
  std::optional<std::string> business_name;
  std::optional<std::string> oauth_client_id;
  std::optional<std::string> oauth_client_secret;
};

// The column order is a contract with `read_columns`, which picks values by position from 0 to 10.
constexpr const char* kSelectColumns =
    "SELECT id, company_id, access_token_encrypted, refresh_token_encrypted, token_expires_at, "
    "primary_shared_secret, secondary_shared_secret, phone_number, business_name, "
    "oauth_client_id, oauth_client_secret FROM arattai_credentials WHERE workspace_id = ?1";

// On conflict the listed columns are overwritten, with NULL too, so a caller must start from the
// stored columns or it would wipe what it did not set. `id` is missing from the update list and
// therefore stays stable. `webhook_verified` becomes 1 on insert and update alike.
constexpr const char* kUpsert =
    "INSERT INTO arattai_credentials (id, workspace_id, company_id, access_token_encrypted, "
    "refresh_token_encrypted, token_expires_at, primary_shared_secret, secondary_shared_secret, "
    "phone_number, business_name, webhook_verified, oauth_client_id, oauth_client_secret, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1, ?11, ?12, ?13) "
    "ON CONFLICT (workspace_id) DO UPDATE SET company_id = excluded.company_id, "
    "access_token_encrypted = excluded.access_token_encrypted, "
    "refresh_token_encrypted = excluded.refresh_token_encrypted, "
    "token_expires_at = excluded.token_expires_at, "
    "primary_shared_secret = excluded.primary_shared_secret, "
    "secondary_shared_secret = excluded.secondary_shared_secret, "
    "phone_number = excluded.phone_number, business_name = excluded.business_name, "
    "webhook_verified = 1, oauth_client_id = excluded.oauth_client_id, "
    "oauth_client_secret = excluded.oauth_client_secret, updated_at = excluded.updated_at";

std::optional<Columns> read_columns(store::Db& db, std::string_view workspace_id) {
  return db.first(
      kSelectColumns,
      [](const store::Row& r) {
        return Columns{r.text(0),
                       r.text(1),
                       r.text(2),
                       r.optional_text(3),
                       r.optional_integer(4),
                       r.text(5),
                       r.optional_text(6),
                       r.optional_text(7),
                       r.optional_text(8),
                       r.optional_text(9),
                       r.optional_text(10)};
      },
      workspace_id);
}

// The arguments bind to ?1 to ?13 in this order. A new column needs a matching change in the
// statement, the select, `Columns` and `read_columns`.
void write_columns(http::Context& context, std::string_view workspace_id, const Columns& c) {
  context.db.execute(kUpsert, c.id, workspace_id, c.company_id, c.access_token, c.refresh_token,
                     c.token_expires_at, c.primary_secret, c.secondary_secret, c.phone_number,
                     c.business_name, c.oauth_client_id, c.oauth_client_secret,
                     context.now_seconds());
}

// A fresh record exists only in memory until `write_columns` runs. Its optional columns start as
// NULL and its plain strings empty.
Columns existing_or_new(http::Context& context, std::string_view workspace_id) {
  if (auto c = read_columns(context.db, workspace_id)) return *c;
  Columns fresh;
  fresh.id = ids::timed("cred_", context.now_ms(), 4);
  return fresh;
}

// Turns blank text into NULL for the optional columns, so that clearing a field and never having
// set it look the same in the table.
std::optional<std::string> nonempty(std::string value) {
  if (value.empty()) return std::nullopt;
  return value;
}

// A form field as trimmed text; nothing when it was left out (or null).
std::optional<std::string> form_text(const Json& form, const char* key) {
  // The caller has to tell two results apart: nothing means the field was not given, while an
  // empty string means it was given blank. A number such as 12345 becomes "12345"; booleans,
  // arrays and objects raise BadRequest.
  auto it = form.find(key);
  if (it == form.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return std::string(trim(it->get<std::string>()));
  if (it->is_number()) return it->dump();
  throw BadRequest(std::string(key) + " must be text.");
}

// A secret field: nothing (keep the stored value) when left out or sent back masked.
std::optional<std::string> form_secret(const Json& form, const char* key) {
  auto value = form_text(form, key);
  // The form can send back the masked text it was shown; sealing that would replace the real
  // secret with its mask. A blank value is not filtered by this function unless `is_masked_value`
  // matches it.
  if (value && is_masked_value(*value)) return std::nullopt;
  return value;
}

// Runs after the commit, so callers get the row as it was stored, read through `read_credentials`
// rather than as sealed columns.
StoredCredentials reread(http::Context& context, std::string_view workspace_id) {
  auto row = read_credentials(context.db, context.settings, workspace_id);
  if (!row) throw ServerError("Unable to save connection settings. Please try again.");
  return *row;
}

}  // namespace

// Each of the three saves calls this first, so a missing key is reported before a transaction is
// opened or a secret sealed.
void require_credentials_key(const http::Context& context) {
  if (!credentials_key_configured(context.settings)) {
    throw Unavailable(
        "Connection settings cannot be saved: ARATTAI_CREDENTIALS_KEY is not configured on this "
        "service.");
  }
}

StoredCredentials save_connection_settings(http::Context& context, std::string_view workspace_id,
                                           const Json& form) {
  require_credentials_key(context);
  const Settings& s = context.settings;
  // All fields are read before the transaction starts, so a field of the wrong type raises
  // BadRequest without the table being touched.
  auto company_id = form_text(form, "companyId");
  auto access_token = form_secret(form, "accessToken");
  auto primary = form_secret(form, "primarySecret");
  auto secondary = form_secret(form, "secondarySecret");
  auto phone = form_text(form, "phoneNumber");
  auto business_name = form_text(form, "businessName");
  auto oauth_id = form_text(form, "oauthClientId");
  auto oauth_secret = form_secret(form, "oauthClientSecret");

  // Opened before the read, so that the read, the changes and the full-row write belong together.
  // Columns the form leaves out are written back as they were read.
  store::Transaction tx(context.db);
  Columns c = existing_or_new(context, workspace_id);
  if (company_id) c.company_id = *company_id;
  if (access_token) c.access_token = seal_secret(s, *access_token);
  if (primary) c.primary_secret = seal_secret(s, *primary);
  if (secondary) c.secondary_secret = nonempty(seal_secret(s, *secondary));
  // A blank phone number or business name clears the column, while leaving the field out keeps it.
  if (phone) c.phone_number = nonempty(*phone);
  if (business_name) c.business_name = nonempty(*business_name);
  // Blank is treated differently here: an empty OAuth client id or secret keeps the stored one, so
  // this form cannot clear them.
  if (oauth_id && !oauth_id->empty()) c.oauth_client_id = *oauth_id;
  if (oauth_secret && !oauth_secret->empty()) c.oauth_client_secret = seal_secret(s, *oauth_secret);
  write_columns(context, workspace_id, c);
  tx.commit();
  return reread(context, workspace_id);
}

StoredCredentials save_oauth_grant(http::Context& context, std::string_view workspace_id,
                                   const OAuthGrant& grant) {
  require_credentials_key(context);
  const Settings& s = context.settings;
  store::Transaction tx(context.db);
  Columns c = existing_or_new(context, workspace_id);
  // The OAuth client id stands in as company id only when none is stored; one entered earlier is
  // kept. The assignment below replaces the client id itself in either case.
  if (c.company_id.empty()) c.company_id = grant.client_id;
  c.oauth_client_id = grant.client_id;
  c.oauth_client_secret = seal_secret(s, grant.client_secret);
  c.access_token = seal_secret(s, grant.access_token);
  // A grant may come without a refresh token, and the stored one then remains. The access token
  // and its expiry are replaced together, because the old expiry says nothing about the new token.
  if (!grant.refresh_token.empty()) c.refresh_token = seal_secret(s, grant.refresh_token);
  c.token_expires_at = grant.expires_at;
  if (!grant.shared_secret.empty()) c.primary_secret = seal_secret(s, grant.shared_secret);
  if (!grant.phone_number.empty()) c.phone_number = grant.phone_number;
  write_columns(context, workspace_id, c);
  tx.commit();
  return reread(context, workspace_id);
}

void save_probe_credentials(http::Context& context, std::string_view workspace_id,
                            std::string_view app_id, std::string_view app_secret,
                            std::string_view shared_secret, std::string_view phone) {
  require_credentials_key(context);
  const Settings& s = context.settings;
  store::Transaction tx(context.db);
  Columns c = existing_or_new(context, workspace_id);
  c.company_id = std::string(app_id);
  c.access_token = seal_secret(s, app_secret);
  // Three cases: a given shared secret replaces the stored one, a blank one keeps what is stored,
  // and a random one is made only when neither exists. Repeating the call with a blank value
  // therefore does not change the secret.
  if (!shared_secret.empty()) {
    c.primary_secret = seal_secret(s, shared_secret);
  } else if (c.primary_secret.empty()) {
    c.primary_secret = seal_secret(s, "sec_" + crypto::random_hex(16));
  }
  c.phone_number = std::string(phone);
  write_columns(context, workspace_id, c);
  tx.commit();
}

// --- OAuth state -------------------------------------------------------------------------------

namespace {

// The workspace id is part of the signed message but not of the state text, so a state issued for
// one workspace fails when checked for another. For "settings", "1700000600", "ab12" and "ws_1"
// the message is "settings.1700000600.ab12.ws_1".
std::string state_signature(const std::string& key, std::string_view marker,
                            std::string_view expiry, std::string_view nonce,
                            std::string_view workspace_id) {
  std::string message = std::string(marker) + "." + std::string(expiry) + "." + std::string(nonce) +
                        "." + std::string(workspace_id);
  return crypto::base64url_encode(crypto::hmac_sha256(key, message));
}

}  // namespace

std::string issue_oauth_state(const http::Context& context, std::string_view workspace_id,
                              std::string_view marker) {
  std::string key = keys::oauth_state(context.settings);
  if (key.empty()) {
    throw ServerError("Arattai authorization cannot start: SESSION_SECRET is not configured.");
  }
  // The marker is reduced to one of two fixed words, so caller text, with dots it might contain,
  // never enters the state. "my-onboarding-2" becomes "onboarding"; a marker without that word
  // becomes "settings".
  std::string kind =
      marker.find("onboarding") != std::string_view::npos ? "onboarding" : "settings";
  std::string expiry = std::to_string(context.now_seconds() + kOAuthStateLifetimeSeconds);
  std::string nonce = crypto::random_hex(8);
  // None of the four parts contains a dot: a fixed word, digits, hex and base64url.
  // `verify_oauth_state` relies on this when it splits the text.
  return kind + "." + expiry + "." + nonce + "." +
         state_signature(key, kind, expiry, nonce, workspace_id);
}

bool verify_oauth_state(const http::Context& context, std::string_view state,
                        std::string_view workspace_id) {
  std::string key = keys::oauth_state(context.settings);
  if (key.empty()) return false;
  auto parts = split(state, '.');
  // Must come before the parts are bound, since the next line indexes four of them.
  if (parts.size() != 4) return false;
  // The names are references into `parts`, which has to stay alive and unchanged while they are
  // used.
  const auto& [kind, expiry, nonce, signature] = std::tie(parts[0], parts[1], parts[2], parts[3]);
  std::string expected = state_signature(key, kind, expiry, nonce, workspace_id);
  // The signature is checked before the expiry is parsed, so the time below comes from a state
  // this service signed. The constant-time comparison does not reveal through its duration how
  // much of a signature matched.
  if (!crypto::constant_time_equal(expected, signature)) return false;
  int64_t expires_at = 0;
  try {
    expires_at = std::stoll(expiry);
  } catch (...) {
    return false;
  }
  // The expiry second itself still counts: with an expiry of 1000 the state passes at 1000 and
  // fails at 1001.
  return context.now_seconds() <= expires_at;
}

std::string oauth_redirect_uri(const http::Context& context, std::string_view requested) {
  std::string origin = context.settings.public_origin();
  std::string given(trim(requested));
  // The slash after the origin is part of the comparison, so a host name that merely starts with
  // the same text does not match. With an origin of 20 characters the given text needs at least
  // 21. Anything else, including blank input, falls back to the settings page.
  if (given.size() > origin.size() && given.compare(0, origin.size() + 1, origin + "/") == 0) {
    return given;
  }
  return origin + "/settings/arattai";
}

}  // namespace vornic::arattai
