#pragma once
// One large workspace written straight into a store: contacts, one conversation each, and their
// messages, with prepared statements in big transactions.
#include <cstdint>
#include <string>
#include <vector>

namespace vornic::store {
class Db;
}

namespace vornic::bench {

struct SeedPlan {
  int contacts = 100000;
  int busy_conversations = 1000;  // these get `busy_messages` each
  int busy_messages = 505;
  int quiet_messages = 5;  // every other conversation
  int64_t base_time = 1760000000;
};

struct SeededWorkspace {
  std::string user_id;
  std::string email;
  std::string workspace_id;
  std::string org_id;
  std::vector<std::string> busy_conversation_ids;
  int64_t messages = 0;
  double seconds = 0;
};

SeededWorkspace seed_workspace(store::Db& db, const SeedPlan& plan);
// The workspace of a store seeded earlier by seed_workspace.
SeededWorkspace seeded_workspace(store::Db& db, const SeedPlan& plan = {});

}  // namespace vornic::bench
