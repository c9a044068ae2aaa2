#pragma once
// The credential vault: a workspace's Arattai keys in table `arattai_credentials`, with every
// secret column sealed (AES-256-GCM, crypto::seal) under keys::credentials(settings). Every
// reader and writer of those columns goes through this file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vornic {
struct Settings;
namespace store {
class Db;
class Row;
}  // namespace store
}  // namespace vornic

namespace vornic::arattai {

// A credentials row with its secrets decrypted. Secrets that cannot be opened (wrong key) read
// as empty; values stored before encryption existed read as they are.
struct StoredCredentials {
  std::string id;
  std::string workspaceId;
  std::string companyId;
  std::string accessToken;
  std::string refreshToken;               // empty when none
  std::optional<int64_t> tokenExpiresAt;  // Unix seconds
  std::string primarySharedSecret;
  std::string secondarySharedSecret;  // empty when none
  std::string phoneNumber;            // empty when none
  std::string businessName;           // empty when none
  bool webhookVerified = false;
  std::string oauthClientId;      // empty when none
  std::string oauthClientSecret;  // empty when none
  int64_t updatedAt = 0;          // Unix seconds
};

// The column list that credentials_from_row reads, for queries that find a row by other keys:
//   db.first("SELECT " + std::string(kCredentialColumns) + " FROM arattai_credentials WHERE
//             company_id = ?1", [&](const store::Row& r) { return credentials_from_row(r, s); },
//             id)
extern const char* const kCredentialColumns;
StoredCredentials credentials_from_row(const store::Row& row, const Settings& settings);

std::optional<StoredCredentials> read_credentials(store::Db& db, const Settings& settings,
                                                  std::string_view workspace_id);

// True when ARATTAI_CREDENTIALS_KEY is configured, so secrets can be sealed.
bool credentials_key_configured(const Settings& settings);
// Seals a secret for storage; throws Unavailable naming ARATTAI_CREDENTIALS_KEY when the key is
// missing. Empty text stays empty (nothing to hide).
std::string seal_secret(const Settings& settings, std::string_view plain);
// Opens a stored secret; see StoredCredentials for unreadable and legacy values.
std::string open_secret(const Settings& settings, std::string_view stored);

// "••••••••" + at most the last four characters; null for an empty value.
Json mask_secret(std::string_view secret);
// True when `sent` begins with the mask placeholder: a value read from this service and sent
// back, which keeps the stored secret (never stored as a secret itself).
bool is_masked_value(std::string_view sent);

// The record the console reads, secrets masked.
Json masked_record(const StoredCredentials& credentials);

}  // namespace vornic::arattai
