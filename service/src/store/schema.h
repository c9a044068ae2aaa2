#pragma once
// The store's shape as creation scripts, one per bootstrap, and the column repairs that bring
// older store files up to it.
#include <string>
#include <string_view>
#include <vector>

namespace vornic::store::schema {

// Every tenant table except the audience tables, with their indexes, in creation order.
extern const std::string_view kTenantScript;
// `audience_lists`, `audience_list_members` and their indexes.
extern const std::string_view kAudienceScript;
// `system_cron_tasks`, `system_maintenance_config`, `system_email_templates`.
extern const std::string_view kGovernanceScript;

// Splits a script at ";", collapses every run of white space to one blank, trims, and drops
// empty pieces. Only for the scripts above, which hold no ";" inside a literal.
std::vector<std::string> split_script(std::string_view script);

// A column that older store files may lack; `definition` follows the column name in
// `ALTER TABLE <table> ADD COLUMN <column> <definition>`.
struct ColumnRepair {
  std::string_view table;
  std::string_view column;
  std::string_view definition;
};
// In the order they are applied.
extern const std::vector<ColumnRepair> kColumnRepairs;

// An index whose shape is stricter than in older store files (an ordinary index that is now a
// uniqueness rule, or one that gained a column). The bootstrap rebuilds an older shape in place
// with the index's creation statement from the scripts.
struct IndexShape {
  std::string_view name;
  std::string_view table;
  bool unique;
  std::vector<std::string_view> columns;
};
extern const std::vector<IndexShape> kUpgradedIndexes;

// Writers that rely on a partial uniqueness rule name it in full in their upsert, e.g. inbound
// messages:
//   INSERT INTO messages (...) VALUES (...)
//   ON CONFLICT (workspace_id, arattai_message_id)
//     WHERE arattai_message_id IS NOT NULL AND arattai_message_id <> '' DO NOTHING
// and the starter canned responses: INSERT INTO canned_responses (...) ON CONFLICT DO NOTHING.

}  // namespace vornic::store::schema
