// A workspace's live connection: the access token refreshed on use, and the business and
// business-number ids looked up on Arattai.
#include "arattai/client.h"
#include "arattai/credentials.h"
#include "core/log.h"
#include "core/settings.h"
#include "http/context.h"
#include "store/db.h"

namespace vornic::arattai {

namespace {

constexpr const char* kScopeMessage =
    "Arattai OAuth token lacks required permissions. Please re-authorize Arattai in Settings.";
// Five minutes in milliseconds, the unit of `context.now_ms()`; the stored expiry is in seconds
// and is scaled before it is compared with this.
constexpr int64_t kRefreshMarginMs = 300000;
constexpr int64_t kDefaultTokenLifetimeSeconds = 3600;

// COALESCE keeps the stored refresh token when ?4 is NULL, which is how a token answer without a
// new one is written. As a plain UPDATE it changes nothing when the workspace has no row.
constexpr const char* kWriteRefreshedToken =
    "UPDATE arattai_credentials SET access_token_encrypted = ?2, token_expires_at = ?3, "
    "refresh_token_encrypted = COALESCE(?4, refresh_token_encrypted), updated_at = ?5 "
    "WHERE workspace_id = ?1";

// Ids may arrive as text or as integers: "b1" stays "b1" and 42 becomes "42". Null, fractions,
// objects and the rest give an empty string, which the connection treats as unknown.
std::string id_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
  return {};
}

}  // namespace

// The ApiError status is 401 even when Arattai answered 403; the real answer survives only in
// `arattai_status`.
ArattaiScopeError::ArattaiScopeError(std::string message, int status)
    : ApiError(401, std::move(message)), arattai_status(status) {
  // Must run after the initialiser list, because `requires_scope_reconnect()` reads
  // `arattai_status`. A status other than 401 or 403 makes the flag false.
  with("requiresScopeReconnect", requires_scope_reconnect());
}

// Tries the number first and then text, so "1800" gives 1800. Text that does not parse throws
// inside `stoll`, is swallowed and leaves `seconds` unset. Unset, zero and negative values all end
// as 3600, so a caller never gets a lifetime that has already run out.
int64_t token_lifetime_seconds(const Json& token_answer) {
  auto seconds = json_int(token_answer, "expires_in");
  if (!seconds) {
    if (auto text = json_string(token_answer, "expires_in")) {
      try {
        seconds = std::stoll(*text);
      } catch (...) {
      }
    }
  }
  return seconds && *seconds > 0 ? *seconds : kDefaultTokenLifetimeSeconds;
}

std::optional<std::string> get_valid_access_token(http::Context& context,
                                                  std::string_view workspace_id) {
  auto row = read_credentials(context.db, context.settings, workspace_id);
  if (!row || row->accessToken.empty()) return std::nullopt;

  int64_t now_ms = context.now_ms();
  // Seconds are scaled to milliseconds first. With an expiry of 1000 and a clock of 700000 ms the
  // difference is exactly 300000, so the token is due; an expired token gives a negative
  // difference and is due too. A row without an expiry is never due.
  bool due = row->tokenExpiresAt && *row->tokenExpiresAt * 1000 - now_ms <= kRefreshMarginMs;
  if (!due || row->refreshToken.empty()) return row->accessToken;

  // The workspace's own OAuth client goes first and the service-wide settings fill in what is
  // blank. Id and secret fall back separately.
  std::string client_id =
      row->oauthClientId.empty() ? context.settings.arattai_client_id : row->oauthClientId;
  std::string client_secret = row->oauthClientSecret.empty()
                                  ? context.settings.arattai_client_secret
                                  : row->oauthClientSecret;
  if (client_id.empty() || client_secret.empty()) {
    log::warn("Cannot auto-refresh Arattai token: Missing OAuth Client ID or Client Secret.");
    return row->accessToken;
  }

  Json answer;
  try {
    answer = refresh_access_token(context.http, context.settings, row->refreshToken, client_id,
                                  client_secret);
  } catch (const std::exception& e) {
    log::error(std::string("Failed to auto-refresh Arattai token: ") + e.what());
    // The refresh starts up to five minutes before expiry, so the stored token may still work;
    // returning it lets the caller go on, and a refusal by Arattai shows up in the look-ups of
    // `load_arattai_connection`.
    return row->accessToken;
  }
  std::string token = json_trimmed(answer, "access_token");
  if (token.empty()) {
    log::error("Failed to auto-refresh Arattai token: the answer carried no access_token");
    return row->accessToken;
  }
  // The accounts server may rotate the refresh token; the old one may then stop working.
  std::string new_refresh = json_trimmed(answer, "refresh_token");
  try {
    // `now_ms` was read before the network call, so the stored expiry errs towards early. A clock
    // of 1000000 ms and a lifetime of 3600 give 4600.
    int64_t expires_at = now_ms / 1000 + token_lifetime_seconds(answer);
    // Left unset when the answer carried no refresh token; it is then bound as NULL and the
    // statement keeps the old one.
    std::optional<std::string> sealed_refresh;
    if (!new_refresh.empty()) sealed_refresh = seal_secret(context.settings, new_refresh);
    context.db.execute(kWriteRefreshedToken, workspace_id, seal_secret(context.settings, token),
                       expires_at, sealed_refresh, context.now_seconds());
  } catch (const std::exception& e) {
    // The new token works now even though it could not be kept for the next request.
    log::error(std::string("Failed to store the refreshed Arattai token: ") + e.what());
  }
  return token;
}

std::optional<ArattaiConnection> load_arattai_connection(http::Context& context,
                                                         std::string_view workspace_id) {
  auto row = read_credentials(context.db, context.settings, workspace_id);
  if (!row || row->companyId.empty()) return std::nullopt;
  // This may refresh the token and rewrite the row, so the `accessToken` in `row` can be out of
  // date from here on; use `token` for calls.
  std::string token = get_valid_access_token(context, workspace_id).value_or(row->accessToken);
  if (token.empty()) return std::nullopt;

  // The two empty fields are the business id and the business-number id, filled by the look-ups
  // below. They stay empty if those fail without a refusal.
  ArattaiConnection connection{row->companyId, token, {}, {}, row->phoneNumber};
  std::string base = api_base_url(context.settings);
  // Without a base URL no look-up is possible, but the caller still gets a connection with company
  // id, token and phone number.
  if (base.empty()) {
    log::warn(std::string("[Arattai Connection]: ") + kApiUrlMissing);
    return connection;
  }
  ArattaiClient client(context.http, row->companyId, token, base);

  // Only these two statuses abort the load. Network failures have status 0 and, like other errors,
  // end in a warning.
  auto refused = [](const ArattaiResult& r) { return r.status == 401 || r.status == 403; };
  ArattaiResult businesses = client.direct("GET", "/businesses");
  if (refused(businesses))
    throw ArattaiScopeError(kScopeMessage, static_cast<int>(businesses.status));
  if (businesses.success && !businesses.data.is_null()) {
    // `true` lets a lone business object with an `id` count as a list of one. Only the first entry
    // is used.
    Json list = list_from_body(businesses.data, {"businesses"}, true);
    if (!list.empty()) connection.businessId = id_text(list[0].value("id", Json()));
  } else {
    log::warn("Notice retrieving Arattai businesses: " +
              (businesses.error ? businesses.error->message : std::string("no usable answer")));
  }

  if (connection.businessNumberId.empty() || connection.businessId.empty()) {
    ArattaiResult numbers = client.direct("GET", "/businessnumbers");
    if (refused(numbers)) throw ArattaiScopeError(kScopeMessage, static_cast<int>(numbers.status));
    if (numbers.success && !numbers.data.is_null()) {
      Json list = list_from_body(numbers.data, {"businessnumbers", "business_numbers"}, true);
      if (!list.empty() && list[0].is_object()) {
        const Json& first = list[0];
        if (connection.businessNumberId.empty()) {
          connection.businessNumberId = id_text(first.value("id", Json()));
        }
        // The nested business id is a fallback and does not replace one found by the first
        // look-up. For a first entry {"id": 7, "business": {"id": "b1"}} the number id becomes
        // "7", and the business id becomes "b1" only if it was still empty.
        if (connection.businessId.empty() && first.contains("business") &&
            first["business"].is_object()) {
          connection.businessId = id_text(first["business"].value("id", Json()));
        }
      }
    } else {
      log::warn("Notice retrieving Arattai business numbers: " +
                (numbers.error ? numbers.error->message : std::string("no usable answer")));
    }
  }
  return connection;
}

}  // namespace vornic::arattai
