#include "store/bootstrap.h"

#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/log.h"
#include "core/time.h"
#include "store/db.h"
#include "store/schema.h"

namespace vornic::store {

namespace {

struct StatementFailure {
  std::string statement;
  std::string error;
};

std::string head(std::string_view statement) {
  return std::string(statement.substr(0, 45));
}

void warn_statement(std::string_view tag, std::string_view statement, std::string_view error) {
  log::warn(std::string(tag) + " " + head(statement) + ": " + std::string(error));
}

bool is_index_statement(std::string_view statement) {
  return statement.rfind("CREATE INDEX", 0) == 0 || statement.rfind("CREATE UNIQUE INDEX", 0) == 0;
}

// The scripts are constant: each is split once per process.
const std::vector<std::string>& tenant_statements() {
  static const std::vector<std::string> statements = schema::split_script(schema::kTenantScript);
  return statements;
}
const std::vector<std::string>& audience_statements() {
  static const std::vector<std::string> statements = schema::split_script(schema::kAudienceScript);
  return statements;
}
const std::vector<std::string>& governance_statements() {
  static const std::vector<std::string> statements =
      schema::split_script(schema::kGovernanceScript);
  return statements;
}

// The table or index that a "CREATE ... IF NOT EXISTS <name> ..." statement creates.
std::string created_name(std::string_view statement) {
  constexpr std::string_view marker = " IF NOT EXISTS ";
  size_t at = statement.find(marker);
  if (at == std::string_view::npos) return {};
  std::string_view rest = statement.substr(at + marker.size());
  return std::string(rest.substr(0, rest.find_first_of(" (")));
}

std::set<std::string> object_names(Db& db) {
  std::set<std::string> names;
  db.each("SELECT name FROM sqlite_master WHERE type IN ('table', 'index')",
          [&](const Row& row) { names.insert(row.text(0)); });
  return names;
}

// Runs each of `statements` whose table or index is missing (each would create only what
// is missing anyway; skipping them keeps the bootstrap of a complete store to a few reads). A
// failing statement is logged under `tag` and the next one runs.
// With `deferred_indexes`, failing index statements are collected instead of logged: an index
// over a column that an older table lacks can only be built after the column repairs.
void run_script(Db& db, const std::vector<std::string>& statements, std::string_view tag,
                std::vector<StatementFailure>* deferred_indexes = nullptr) {
  std::set<std::string> existing = object_names(db);
  for (const auto& statement : statements) {
    if (existing.count(created_name(statement))) continue;
    try {
      db.exec(statement);
    } catch (const Error& e) {
      if (deferred_indexes && is_index_statement(statement)) {
        deferred_indexes->push_back({statement, e.what()});
      } else {
        warn_statement(tag, statement, e.what());
      }
    }
  }
}

std::set<std::string> column_names(Db& db, std::string_view table) {
  std::set<std::string> names;
  // PRAGMA arguments cannot be bound; the table names come from the fixed repair list.
  db.each("PRAGMA table_info(" + std::string(table) + ")",
          [&](const Row& row) { names.insert(row.text("name")); });
  return names;
}

// Adds the columns that older store files lack. A column already present is not touched; an
// ALTER that fails anyway (a concurrent bootstrap added it, or the table is missing) is ignored.
void repair_columns(Db& db) {
  std::unordered_map<std::string, std::set<std::string>> known;
  for (const auto& repair : schema::kColumnRepairs) {
    std::string table(repair.table);
    auto it = known.find(table);
    if (it == known.end()) it = known.emplace(table, column_names(db, repair.table)).first;
    if (it->second.count(std::string(repair.column))) continue;
    try {
      db.exec("ALTER TABLE " + table + " ADD COLUMN " + std::string(repair.column) + " " +
              std::string(repair.definition));
      it->second.insert(std::string(repair.column));
    } catch (const Error&) {
    }
  }
}

struct IndexState {
  bool exists = false;
  bool unique = false;
  std::vector<std::string> columns;
};

IndexState index_state(Db& db, const schema::IndexShape& shape) {
  IndexState state;
  db.each("PRAGMA index_list(" + std::string(shape.table) + ")", [&](const Row& row) {
    if (row.text("name") == shape.name) {
      state.exists = true;
      state.unique = row.integer("unique") == 1;
    }
  });
  if (!state.exists) return state;
  db.each("PRAGMA index_info(" + std::string(shape.name) + ")",
          [&](const Row& row) { state.columns.push_back(row.text("name")); });
  return state;
}

bool has_shape(const IndexState& state, const schema::IndexShape& shape) {
  if (state.unique != shape.unique || state.columns.size() != shape.columns.size()) return false;
  for (size_t i = 0; i < shape.columns.size(); ++i) {
    if (state.columns[i] != shape.columns[i]) return false;
  }
  return true;
}

std::string creation_statement(std::string_view index_name) {
  std::string marker = " INDEX IF NOT EXISTS " + std::string(index_name) + " ";
  for (const auto* statements : {&tenant_statements(), &audience_statements()}) {
    for (const auto& statement : *statements) {
      if (statement.find(marker) != std::string::npos) return statement;
    }
  }
  return {};
}

// Older store files hold some indexes in a weaker shape (not unique, or one column short).
// Each is rebuilt in one transaction; when the rebuild fails (for example rows that already
// break the uniqueness rule), the old index stays and the failure is logged.
void upgrade_indexes(Db& db) {
  for (const auto& shape : schema::kUpgradedIndexes) {
    IndexState state = index_state(db, shape);
    if (!state.exists || has_shape(state, shape)) continue;
    std::string create = creation_statement(shape.name);
    try {
      Transaction tx(db);
      state = index_state(db, shape);  // another connection may have rebuilt it meanwhile
      if (!state.exists || has_shape(state, shape)) continue;
      // A savepoint, so that a failed rebuild keeps the old index even when the caller's
      // transaction is the one joined here.
      db.exec("SAVEPOINT index_upgrade");
      try {
        db.exec("DROP INDEX " + std::string(shape.name));
        db.exec(create);
        db.exec("RELEASE index_upgrade");
      } catch (const Error&) {
        db.exec("ROLLBACK TO index_upgrade");
        db.exec("RELEASE index_upgrade");
        throw;
      }
      tx.commit();
    } catch (const Error& e) {
      warn_statement("[Bootstrap Stmt Warning]", create, e.what());
    }
  }
}

struct CronSeed {
  const char* id;
  const char* name;
  const char* category;
  int interval_minutes;
};

const CronSeed kCronSeeds[] = {
    {"task_campaign_scheduler", "Outbound Campaign Queue Dispatcher", "MESSAGING", 1},
    {"task_crm_automations", "Customer Birthday & Anniversary Automations", "AUTOMATION", 60},
    {"task_window_auditor", "48-Hour Customer Service Window SLA Auditor", "SYSTEM", 5},
    {"task_data_retention_purge", "Data Retention & Storage Purge Auditor", "SYSTEM", 1440},
};

struct EmailTemplateSeed {
  const char* id;
  const char* name;
  const char* event;
  const char* category;
  const char* subject;
  const char* body;
  const char* variables;  // JSON array text
};

const EmailTemplateSeed kEmailTemplateSeeds[] = {
    {"tmpl_user_invite", "Team Member Onboarding Invite", "team.invite_created", "team",
     "You've been invited to join {{workspace_name}} on Vornic",
     "Hello {{invitee_name}},\n"
     "\n"
     "{{inviter_name}} has invited you to collaborate on **{{workspace_name}}** on Vornic for "
     "Arattai Business.\n"
     "\n"
     "Click the link below to accept your invitation and join your team inbox:\n"
     "\n"
     "{{invite_url}}\n"
     "\n"
     "*This invite link expires in {{expires_in}}.*",
     R"(["invitee_name","inviter_name","workspace_name","invite_url","expires_in"])"},
    {"tmpl_password_reset", "Password Reset & Security Code", "auth.password_reset", "auth",
     "Reset your Vornic account password",
     "Hello {{user_name}},\n"
     "\n"
     "We received a request to reset your password.\n"
     "\n"
     "Click the link below to create a new secure password:\n"
     "\n"
     "{{reset_url}}\n"
     "\n"
     "*If you did not request this, you can safely ignore this email. This link expires in 60 "
     "minutes.*",
     R"(["user_name","reset_url","expires_minutes"])"},
    {"tmpl_kyc_status", "Arattai Business Verification Status", "arattai.kyc_status_updated",
     "arattai", "Arattai KYC Verification Update for {{business_name}}: {{status}}",
     "Hello {{business_name}} Team,\n"
     "\n"
     "Your Arattai Business Official Account verification status has been updated to "
     "**{{status}}**.\n"
     "\n"
     "Notes from review team:\n"
     "> {{notes}}\n"
     "\n"
     "Manage your credentials and live webhook endpoints in your dashboard:\n"
     "{{dashboard_url}}",
     R"(["business_name","status","notes","dashboard_url"])"},
};

int64_t now_seconds() {
  return Clock().now_seconds();
}

// Inserts the cron tasks whose rows are missing. Reading first keeps the common case (all
// present) free of write locks; the insert still ignores a row that a concurrent run added.
void seed_cron_tasks(Db& db) {
  try {
    std::set<std::string> present;
    db.each("SELECT id FROM system_cron_tasks",
            [&](const Row& row) { present.insert(row.text(0)); });
    int64_t now = now_seconds();
    for (const auto& task : kCronSeeds) {
      if (present.count(task.id)) continue;
      db.execute(
          "INSERT INTO system_cron_tasks (id, name, category, interval_minutes, is_enabled, "
          "last_status, total_runs, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
          "ON CONFLICT (id) DO NOTHING",
          task.id, task.name, task.category, task.interval_minutes, true, "IDLE", 0, now);
    }
  } catch (const std::exception& e) {
    log::warn(std::string("[System Cron Seed Notice]: ") + e.what());
  }
}

void seed_maintenance_config(Db& db) {
  try {
    if (db.scalar_int("SELECT COUNT(*) FROM system_maintenance_config").value_or(0) > 0) return;
    db.execute(
        "INSERT INTO system_maintenance_config (id, updated_at) VALUES (?1, ?2) "
        "ON CONFLICT (id) DO NOTHING",
        "main_config", now_seconds());
  } catch (const std::exception& e) {
    log::warn(std::string("[System Maintenance Seed Notice]: ") + e.what());
  }
}

void seed_email_templates(Db& db) {
  try {
    if (db.scalar_int("SELECT COUNT(*) FROM system_email_templates").value_or(0) > 0) return;
    int64_t now = now_seconds();
    Transaction tx(db);
    for (const auto& t : kEmailTemplateSeeds) {
      db.execute(
          "INSERT INTO system_email_templates (id, name, event, category, subject, body, "
          "variables, is_enabled, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
          "ON CONFLICT DO NOTHING",
          t.id, t.name, t.event, t.category, t.subject, t.body, t.variables, true, now);
    }
    tx.commit();
  } catch (const std::exception& e) {
    log::warn(std::string("[System Email Template Seed Notice]: ") + e.what());
  }
}

}  // namespace

bool bootstrap_store(Db& db) {
  if (!db.handle()) return false;
  try {
    std::vector<StatementFailure> deferred;
    run_script(db, tenant_statements(), "[Bootstrap Stmt Warning]", &deferred);
    run_script(db, audience_statements(), "[Bootstrap Stmt Warning]", &deferred);
    repair_columns(db);
    for (const auto& failure : deferred) {
      try {
        db.exec(failure.statement);
      } catch (const Error& e) {
        warn_statement("[Bootstrap Stmt Warning]", failure.statement, e.what());
      }
    }
    upgrade_indexes(db);
    bootstrap_system_governance(db);
    return true;
  } catch (const std::exception& e) {
    log::error(std::string("[Store Bootstrap Error]: ") + e.what());
    return false;
  }
}

bool bootstrap_audience_tables(Db& db) {
  if (!db.handle()) return false;
  try {
    run_script(db, audience_statements(), "[Bootstrap Stmt Warning]");
    return true;
  } catch (const std::exception& e) {
    log::warn(std::string("[Audience Tables Bootstrap Warning] ") + e.what());
    return false;
  }
}

bool bootstrap_system_governance(Db& db) {
  if (!db.handle()) return false;
  try {
    run_script(db, governance_statements(), "[System Governance Stmt Warning]");
    seed_cron_tasks(db);
    seed_maintenance_config(db);
    seed_email_templates(db);
    return true;
  } catch (const std::exception& e) {
    log::warn(std::string("[System Governance Bootstrap Warning] ") + e.what());
    return false;
  }
}

}  // namespace vornic::store
