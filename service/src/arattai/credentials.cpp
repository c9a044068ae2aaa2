// The credential vault: reading rows with their secrets opened, sealing secrets for storage, and
// the masked form the console sees.
#include "arattai/credentials.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/time.h"
#include "store/db.h"

namespace vornic::arattai {

namespace {

// is_masked_value compares against this same text, so masking and detection have to change
// together. Its size() counts UTF-8 bytes, not bullets.
constexpr std::string_view kMaskPrefix = "••••••••";

// Column order matters: credentials_from_row reads by position. This list and kCredentialColumns
// must stay identical in order, or values land in the wrong fields.
constexpr const char* kSelectByWorkspace =
    "SELECT id, workspace_id, company_id, access_token_encrypted, refresh_token_encrypted, "
    "token_expires_at, primary_shared_secret, secondary_shared_secret, phone_number, "
    "business_name, webhook_verified, oauth_client_id, oauth_client_secret, updated_at "
    "FROM arattai_credentials WHERE workspace_id = ?1";

}  // namespace

const char* const kCredentialColumns =
    "id, workspace_id, company_id, access_token_encrypted, refresh_token_encrypted, "
    "token_expires_at, primary_shared_secret, secondary_shared_secret, phone_number, "
    "business_name, webhook_verified, oauth_client_id, oauth_client_secret, updated_at";

// Decrypts while copying, so the result holds plain secrets and should leave the service only
// through masked_record. The indexes follow the order of kCredentialColumns; a new column belongs
// at the end of both lists, or every later index shifts.
StoredCredentials credentials_from_row(const store::Row& r, const Settings& settings) {
  StoredCredentials c;
  c.id = r.text(0);
  c.workspaceId = r.text(1);
  c.companyId = r.text(2);
  c.accessToken = open_secret(settings, r.text(3));
  c.refreshToken = open_secret(settings, r.text(4));
  c.tokenExpiresAt = r.optional_integer(5);
  c.primarySharedSecret = open_secret(settings, r.text(6));
  c.secondarySharedSecret = open_secret(settings, r.text(7));
  c.phoneNumber = r.text(8);
  c.businessName = r.text(9);
  c.webhookVerified = r.boolean(10);
  c.oauthClientId = r.text(11);
  c.oauthClientSecret = open_secret(settings, r.text(12));
  c.updatedAt = r.is_null(13) ? 0 : r.integer(13);
  return c;
}

std::optional<StoredCredentials> read_credentials(store::Db& db, const Settings& settings,
                                                  std::string_view workspace_id) {
  // The lambda borrows `settings` only for the duration of the call. An empty result means the
  // workspace has no row, which get_credentials answers as null.
  return db.first(
      kSelectByWorkspace, [&](const store::Row& r) { return credentials_from_row(r, settings); },
      workspace_id);
}

bool credentials_key_configured(const Settings& settings) {
  return !keys::credentials(settings).empty();
}

std::string seal_secret(const Settings& settings, std::string_view plain) {
  // Checked before the key, so a row whose secret fields are empty can still be written on a
  // service without a key.
  if (plain.empty()) return {};
  std::string key = keys::credentials(settings);
  // Throws instead of falling back to plain text, so no secret is stored unsealed.
  if (key.empty()) {
    throw Unavailable(
        "Connection secrets cannot be stored: ARATTAI_CREDENTIALS_KEY is not configured on this "
        "service.");
  }
  return crypto::seal(key, plain);
}

std::string open_secret(const Settings& settings, std::string_view stored) {
  if (stored.empty()) return {};
  if (!crypto::is_sealed(stored)) return std::string(stored);  // written before encryption
  std::string key = keys::credentials(settings);
  // A missing key and a failed decryption end the same way: one warning, without the value, and an
  // empty result. Not throwing lets the rest of the row still be read.
  if (!key.empty()) {
    if (auto plain = crypto::open(key, stored)) return *plain;
  }
  log::warn(
      "[Arattai Credentials]: a stored secret could not be decrypted (is ARATTAI_CREDENTIALS_KEY "
      "the key it was saved with?)");
  return {};
}

Json mask_secret(std::string_view secret) {
  if (secret.empty()) return nullptr;
  // Short values show fewer characters, so that a mask never gives most of a secret away.
  size_t shown = secret.size() >= 12 ? 4 : secret.size() / 3;
  // Twelve or more bytes show the last four; a 9-byte secret shows three, and a 2-byte one shows
  // none, since 2 / 3 is 0.
  return std::string(kMaskPrefix) + std::string(secret.substr(secret.size() - shown));
}

bool is_masked_value(std::string_view sent) {
  // A value shorter than the prefix gives a shorter substr, which compares unequal and does not
  // throw.
  return sent.substr(0, kMaskPrefix.size()) == kMaskPrefix;
}

Json masked_record(const StoredCredentials& c) {
  // Turns empty text into JSON null, so the console can tell "not set" from a value. mask_secret
  // does the same for secrets.
  auto optional_text = [](const std::string& v) -> Json {
    if (v.empty()) return nullptr;
    return v;
  };
  // The keys ending in "Encrypted" carry the mask of the decrypted value, not the stored
  // ciphertext. A secret that could not be opened is empty by now and therefore shows as null.
  return {
      {"id", c.id},
      {"workspaceId", c.workspaceId},
      {"companyId", c.companyId},
      {"accessTokenEncrypted", mask_secret(c.accessToken)},
      {"refreshTokenEncrypted", mask_secret(c.refreshToken)},
      {"tokenExpiresAt", c.tokenExpiresAt ? Json(iso_from_seconds(*c.tokenExpiresAt)) : Json()},
      {"primarySharedSecret", mask_secret(c.primarySharedSecret)},
      {"secondarySharedSecret", mask_secret(c.secondarySharedSecret)},
      {"phoneNumber", optional_text(c.phoneNumber)},
      {"businessName", optional_text(c.businessName)},
      {"webhookVerified", c.webhookVerified},
      {"oauthClientId", optional_text(c.oauthClientId)},
      {"oauthClientSecret", mask_secret(c.oauthClientSecret)},
      {"updatedAt", iso_from_seconds(c.updatedAt)},
  };
}

}  // namespace vornic::arattai
