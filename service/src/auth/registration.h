#pragma once
// A business signs up: its owner account, organization, first workspace, the owner's
// membership, a blank brand profile and a device record, written in one transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornic {
struct Settings;
namespace store {
class Db;
}
}  // namespace vornic

namespace vornic::auth {

struct Registration {
  std::string name;            // trimmed
  std::string email;           // trimmed, lower-cased
  std::string workspace_name;  // trimmed
  std::optional<std::string> password;
  std::string user_agent;
  std::string client_address;
};

struct RegisteredAccount {
  std::string user_id;
  std::string org_id;
  std::string workspace_id;
};

// The organization slug of a workspace name: lower-cased, runs of characters outside a-z and 0-9
// made one "-", "-" removed at both ends; "org-" + the time in base 36 when nothing is left.
std::string organization_slug(std::string_view workspace_name, int64_t now_ms);

// Throws Forbidden (an account suspended by the platform), Conflict (an active account) or
// ServerError. An account closed by its owner is replaced; a taken slug gets a suffix, and no
// other organization or active account is ever removed.
RegisteredAccount register_account(store::Db& db, const Settings& settings,
                                   const Registration& registration, int64_t now_ms);

}  // namespace vornic::auth
