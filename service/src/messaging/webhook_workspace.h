#pragma once
// Which workspace an inbound Arattai event belongs to, and the secrets its signature is checked
// with.
#include <optional>
#include <string>
#include <vector>

#include "messaging/inbound_event.h"

namespace vornic {
struct Settings;
}
namespace vornic::store {
class Db;
}

namespace vornic::messaging {

struct WebhookWorkspace {
  std::string workspace_id;
  std::string company_id;    // of the credentials row
  std::string phone_number;  // of the credentials row
  std::vector<std::string>
      secrets;  // primary, then secondary; those that cannot be read are left out
};

// With a business number B: the first credentials row whose phone number is non-empty and
// equals B (trimmed) or has the same digits; else, with a company id, the first row of that
// company. Rows are read in the order they were stored.
std::optional<WebhookWorkspace> find_webhook_workspace(store::Db& db, const Settings& settings,
                                                       const EventRouting& routing);

}  // namespace vornic::messaging
