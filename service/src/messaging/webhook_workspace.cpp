/*
 * Finds the credentials row for an event and opens its secrets. The business number is tried
 * first: a single query on the stripped digits, then a scan of the rows that have a phone. The
 * company id is used only when the event has no number or no row matches it; when that finds
 * nothing either, the result is empty.
 */
#include "messaging/webhook_workspace.h"

#include "arattai/credentials.h"
#include "core/text.h"
#include "store/db.h"

namespace vornic::messaging {

namespace {

// The business number matches a stored one written with the usual separators through an index
// on its digits; a number written some other way is found by reading the rows with a phone.
constexpr std::string_view kRowOfDigits =
    "SELECT workspace_id, company_id, phone_number, primary_shared_secret, "
    "secondary_shared_secret FROM arattai_credentials WHERE "
    "replace(replace(replace(replace(replace(replace(phone_number, '+', ''), ' ', ''), '-', ''), "
    "'(', ''), ')', ''), '.', '') = ?1 ORDER BY rowid LIMIT 1";
constexpr std::string_view kRowsWithPhone =
    "SELECT workspace_id, company_id, phone_number, primary_shared_secret, "
    "secondary_shared_secret FROM arattai_credentials "
    "WHERE phone_number IS NOT NULL AND phone_number <> '' ORDER BY rowid";
constexpr std::string_view kRowOfCompany =
    "SELECT workspace_id, company_id, phone_number, primary_shared_secret, "
    "secondary_shared_secret FROM arattai_credentials WHERE company_id = ?1 ORDER BY rowid LIMIT 1";

WebhookWorkspace from_row(const store::Row& r, const Settings& settings) {
  WebhookWorkspace ws;
  ws.workspace_id = r.text(0);
  ws.company_id = r.text(1);
  ws.phone_number = r.text(2);
  for (int column : {3, 4}) {
    std::string secret = arattai::open_secret(settings, r.text(column));
    // Secrets that come back empty are skipped, so the position in the list does not tell primary
    // from secondary: with only the secondary readable, it stands first.
    if (!secret.empty()) ws.secrets.push_back(std::move(secret));
  }
  return ws;
}

}  // namespace

std::optional<WebhookWorkspace> find_webhook_workspace(store::Db& db, const Settings& settings,
                                                       const EventRouting& routing) {
  std::string number(trim(routing.business_number));
  if (!number.empty()) {
    std::string digits = digits_of(number);
    if (!digits.empty()) {
      auto indexed = db.first(
          kRowOfDigits, [&](const store::Row& r) { return from_row(r, settings); }, digits);
      if (indexed) return indexed;
    }
    std::optional<WebhookWorkspace> found;
    auto stmt = db.prepare(kRowsWithPhone);
    while (!found && stmt.step()) {
      store::Row r = stmt.row();
      std::string phone = r.text(2);
      // The scan catches separators the query does not strip: 98765/43210 has the digits
      // 9876543210 but keeps its slash in SQL. Comparing the trimmed text also matches a number
      // that has no digits at all.
      bool same =
          std::string(trim(phone)) == number || (!digits.empty() && digits_of(phone) == digits);
      if (same) found = from_row(r, settings);
    }
    if (found) return found;
  }
  if (!routing.company_id.empty()) {
    return db.first(
        kRowOfCompany, [&](const store::Row& r) { return from_row(r, settings); },
        routing.company_id);
  }
  return std::nullopt;
}

}  // namespace vornic::messaging
