/*
 * Fills a Settings object from environment variables and derives the purpose-specific keys from
 * its secrets. A Reader fetches and checks each variable, leaves the field's default in place when
 * the variable is absent, and collects readable complaints instead of failing, so loading
 * continues past bad values. The functions in keys later turn a secret plus a fixed label into a
 * key, through a small cache per thread.
 */
#include "core/settings.h"

#include <cstdlib>
#include <thread>
#include <unordered_map>

#include "core/crypto.h"
#include "core/text.h"

namespace vornic {

namespace {

// Borrows both the lookup function and the problem list, so it must not outlive the call that
// created it.
struct Reader {
  const std::function<const char*(const char*)>& getenv;
  std::vector<std::string>* problems;

  std::optional<std::string> raw(const char* name) const {
    // An empty function object means the real process environment; passing one in lets a caller
    // supply its own variables.
    const char* v = getenv ? getenv(name) : std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  }
  void text(const char* name, std::string& out) const {
    // A variable that is set but blank replaces the default with an empty string; only an unset
    // one keeps the default.
    if (auto v = raw(name)) out = std::string(trim(*v));
  }
  // A missing or short secret leaves the field untouched, so the feature it serves is off rather
  // than running on a weak value. The length is measured after trimming.
  void secret(const char* name, std::string& out, const char* needed_for) const {
    auto v = raw(name);
    std::string value = v ? std::string(trim(*v)) : std::string();
    if (value.empty()) {
      note(std::string(name) + " is not set: " + needed_for + " will be refused");
      return;
    }
    if (value.size() < Settings::kMinSecretLength) {
      note(std::string(name) + " is shorter than 32 characters and is ignored: " + needed_for +
           " will be refused");
      return;
    }
    out = value;
  }
  template <typename Int>
  void number(const char* name, Int& out) const {
    auto v = raw(name);
    if (!v || trim(*v).empty()) return;
    try {
      size_t used = 0;
      long long n = std::stoll(std::string(trim(*v)), &used);
      // stoll stops at the first character that is not a digit, so the count of used characters
      // must equal the whole text: "80x" uses 2 of 3 and is rejected. Values too large for long
      // long throw from stoll itself and end in the same note.
      if (used != trim(*v).size() || n < 0) throw std::invalid_argument(name);
      out = static_cast<Int>(n);
    } catch (...) {
      note(std::string(name) + " is not a whole number and is ignored");
    }
  }
  void note(std::string line) const {
    if (problems) problems->push_back(std::move(line));
  }
};

// Removes all slashes at the end, not just one: "/a//" becomes "/a", and a text made only of
// slashes becomes empty.
std::string strip_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

Settings Settings::from_environment(std::vector<std::string>* problems,
                                    const std::function<const char*(const char*)>& getenv) {
  Settings s;
  Reader r{getenv, problems};
  r.number("PORT", s.port);
  r.text("BIND_ADDRESS", s.bind_address);
  r.text("DB", s.db_path);
  r.text("VORNIC_STATIC_DIR", s.static_dir);
  // Trimmed and upper-cased first, so " full " is accepted. A blank value keeps the default
  // without a note.
  if (auto v = r.raw("DB_SYNCHRONOUS")) {
    std::string mode = to_upper(trim(*v));
    if (mode == "NORMAL" || mode == "FULL") {
      s.db_synchronous = mode;
    } else if (!mode.empty()) {
      r.note("DB_SYNCHRONOUS must be NORMAL or FULL; using NORMAL");
    }
  }
  if (auto v = r.raw("TRUSTED_PROXIES")) {
    for (auto& part : split(*v, ',')) {
      auto t = trim(part);
      // Blank entries are dropped, so "a, ,b" gives two proxies and a trailing comma adds none.
      if (!t.empty()) s.trusted_proxies.emplace_back(t);
    }
  }
  r.number("HANDLER_THREADS", s.handler_threads);
  r.number("IO_THREADS", s.io_threads);
  r.number("MAX_BODY_BYTES", s.max_body_bytes);

  r.secret("SESSION_SECRET", s.session_secret, "console sign-in and sessions");
  r.secret("CRON_SECRET", s.cron_secret, "scheduled-job and maintenance calls");
  // This secret is optional: it is read only when present, so leaving it out adds no problem to
  // the list.
  if (r.raw("ADMIN_SESSION_SECRET")) {
    r.secret("ADMIN_SESSION_SECRET", s.admin_session_secret, "administrator sessions");
  }
  r.secret("ARATTAI_CREDENTIALS_KEY", s.arattai_credentials_key,
           "saving Arattai channel credentials");
  r.text("PASSWORD_SALT", s.password_salt);

  r.text("SUPER_ADMIN_EMAIL", s.super_admin_email);
  r.text("SUPER_ADMIN_ALLOWED_EMAILS", s.super_admin_allowed_emails);
  r.text("SUPER_ADMIN_PASSWORD", s.super_admin_password);
  r.text("SUPER_ADMIN_PASSWORD_HASH", s.super_admin_password_hash);
  r.text("SUPER_ADMIN_TOTP_SECRET", s.super_admin_totp_secret);

  r.text("ARATTAI_CLIENT_ID", s.arattai_client_id);
  r.text("ARATTAI_CLIENT_SECRET", s.arattai_client_secret);
  r.text("ARATTAI_API_URL", s.arattai_api_url);
  r.text("ARATTAI_ACCOUNTS_URL", s.arattai_accounts_url);
  r.text("ARATTAI_PORTAL_URL", s.arattai_portal_url);

  r.text("RESEND_API_KEY", s.resend_api_key);
  r.text("RESEND_SENDER_EMAIL", s.resend_sender_email);
  r.text("RESEND_API_URL", s.resend_api_url);
  r.text("COMPANY_NAME", s.company_name);
  r.text("COMPANY_ADDRESS", s.company_address);

  r.text("PUBLIC_APP_URL", s.public_app_url);
  r.text("CDN_API_TOKEN", s.cdn_api_token);
  r.text("CDN_ZONE_ID", s.cdn_zone_id);
  r.text("CDN_API_URL", s.cdn_api_url);
  r.text("PUMBLE_SALES_WEBHOOK_URL", s.pumble_sales_webhook_url);

  // Only "1" switches this on; any other value that is set, including "true", switches it off.
  if (auto v = r.raw("VORNIC_ALLOW_PRIVATE_PEERS")) s.allow_private_peers = trim(*v) == "1";

  for (auto* url : {&s.arattai_api_url, &s.arattai_accounts_url, &s.arattai_portal_url,
                    &s.resend_api_url, &s.cdn_api_url, &s.public_app_url}) {
    *url = strip_trailing_slashes(*url);
  }
  return s;
}

// Strips again, so the result has no trailing slash even when the field was filled without
// from_environment.
std::string Settings::public_origin() const {
  return strip_trailing_slashes(public_app_url);
}

bool Settings::public_origin_is_https() const {
  return starts_with_icase(public_app_url, "https:");
}

namespace keys {
// Derivation is an HMAC, asked for on every sealed value opened (twice per inbound event); each
// thread keeps the few it has derived. Bounded: settings with new secrets (tests) start afresh.
static std::string derived(const std::string& secret, const char* label) {
  // Without a secret there is no key. Deriving one from an empty secret would give a value anyone
  // could compute, so callers get an empty string and must treat it as no key.
  if (secret.empty()) return {};
  thread_local std::unordered_map<std::string, std::string> known;
  // The zero byte separates label and secret, so two different pairs cannot join into the same
  // cache entry.
  std::string id = std::string(label) + '\0' + secret;
  if (auto it = known.find(id); it != known.end()) return it->second;
  // At 32 entries the whole cache is dropped and refilled on demand. Results are returned by
  // value, so clearing cannot invalidate a key already handed out.
  if (known.size() >= 32) known.clear();
  return known.emplace(std::move(id), crypto::derive_key(secret, label)).first->second;
}
std::string session(const Settings& s) {
  return derived(s.session_secret, "vornic/session");
}
std::string admin_session(const Settings& s) {
  return derived(s.admin_signing_secret(), "vornic/admin-session");
}
std::string invite(const Settings& s) {
  // Falls back to the session secret when there is no cron secret. The separate label still keeps
  // the invite key different from the session key. Adding or changing the cron secret changes this
  // key.
  return derived(s.cron_secret.empty() ? s.session_secret : s.cron_secret, "vornic/invite");
}
std::string oauth_state(const Settings& s) {
  return derived(s.session_secret, "vornic/oauth-state");
}
std::string credentials(const Settings& s) {
  return derived(s.arattai_credentials_key, "vornic/credentials");
}
}  // namespace keys

}  // namespace vornic
