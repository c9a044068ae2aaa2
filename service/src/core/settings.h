#pragma once
// Every setting of the service, read once from the environment at start.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vornic {

struct Settings {
  // Service and store
  int port = 8080;
  std::string bind_address = "0.0.0.0";
  std::string db_path = "vornic.db";
  std::string db_synchronous = "NORMAL";  // NORMAL or FULL
  std::string static_dir;
  std::vector<std::string> trusted_proxies;  // addresses whose forwarded headers are believed
  int handler_threads = 0;                   // 0: chosen from the core count
  int io_threads = 0;
  size_t max_body_bytes = 2 * 1024 * 1024;

  // Key settings: empty when missing or shorter than kMinSecretLength (reported at start).
  std::string session_secret;
  std::string cron_secret;
  std::string admin_session_secret;
  std::string arattai_credentials_key;
  std::string password_salt;

  // Platform administrator
  std::string super_admin_email;
  std::string super_admin_allowed_emails;
  std::string super_admin_password;
  std::string super_admin_password_hash;
  std::string super_admin_totp_secret;

  // Arattai
  std::string arattai_client_id;
  std::string arattai_client_secret;
  // Peer origins without a known production default: the features that call them are refused,
  // naming the setting, while they are empty.
  std::string arattai_api_url;
  std::string arattai_accounts_url;
  std::string arattai_portal_url;

  // E-mail
  std::string resend_api_key;
  std::string resend_sender_email;
  std::string resend_api_url = "https://api.resend.com";
  std::string company_name = "Vornic";
  std::string company_address;

  // Public origin, edge cache, sales channel
  std::string public_app_url = "http://localhost:8080";
  std::string cdn_api_token;
  std::string cdn_zone_id;
  std::string cdn_api_url;
  std::string pumble_sales_webhook_url;

  // Outbound calls to tenant-chosen addresses may reach private networks (tests only).
  bool allow_private_peers = false;

  static constexpr size_t kMinSecretLength = 32;

  // Reads the settings through `getenv` (the process environment by default). Each problem
  // (a missing or short secret, a malformed number) is appended to `problems` as one line that
  // names the setting.
  static Settings from_environment(std::vector<std::string>* problems,
                                   const std::function<const char*(const char*)>& getenv = {});

  // The signing key of administrator tokens: ADMIN_SESSION_SECRET, else CRON_SECRET.
  const std::string& admin_signing_secret() const {
    return admin_session_secret.empty() ? cron_secret : admin_session_secret;
  }
  // Public origin without trailing slashes.
  std::string public_origin() const;
  bool public_origin_is_https() const;
};

// Derived 256-bit keys, one per purpose. Empty when the secret they come from is not set.
namespace keys {
std::string session(const Settings& s);
std::string admin_session(const Settings& s);
std::string invite(const Settings& s);
std::string oauth_state(const Settings& s);
std::string credentials(const Settings& s);
}  // namespace keys

}  // namespace vornic
