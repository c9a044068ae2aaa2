// The bootstraps: creating the store, repairing older store files, seeding the system rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/schema.h"
#include "store_fixture.h"

namespace vornic::store::testing {
namespace {

using StoreBootstrap = StoreFile;

// Lists every schema object with its SQL in a fixed order, so two snapshots are equal exactly when
// no table or index was added, dropped or redefined between them.
std::string schema_snapshot(Db& db) {
  std::string out;
  db.each("SELECT type, name, sql FROM sqlite_master ORDER BY type, name", [&](const Row& row) {
    out += row.text(0) + " " + row.text(1) + " " + row.text(2) + "\n";
  });
  return out;
}

// Joins the seeded rows of the three system tables into one string. updated_at is among the
// columns so that a row written again with the same values but a later time still shows up as a
// difference.
std::string governance_snapshot(Db& db) {
  std::string out;
  for (const char* q : {"SELECT id, name, interval_minutes, is_enabled, updated_at FROM "
                        "system_cron_tasks ORDER BY id",
                        "SELECT id, global_mode, allowed_ips, updated_at FROM "
                        "system_maintenance_config ORDER BY id",
                        "SELECT id, event, subject, body, updated_at FROM system_email_templates "
                        "ORDER BY id"}) {
    db.each(q, [&](const Row& row) {
      for (int i = 0; i < row.columns(); ++i) out += row.text(i) + "|";
      out += "\n";
    });
  }
  return out;
}

// Running the bootstraps on a store that already has everything must write nothing. Three measures
// cover each other: SQLite's change counter sees row writes even when the values stay the same,
// but it does not count schema statements, so the schema is compared as text, and the seeded rows
// are compared by content.
TEST_F(StoreBootstrap, CompleteStoreIsLeftAsItIs) {
  ASSERT_TRUE(bootstrap_store(db()));
  add_workspace("ws_1", "org_1");
  add_contact("cnt_1", "ws_1", "au_1");
  std::string schema = schema_snapshot(db());
  std::string seeded = governance_snapshot(db());
  // Read after the sample rows are added, so that only the second round of bootstraps can move the
  // counter.
  int64_t changes = sqlite3_total_changes64(db().handle());

  ::testing::internal::CaptureStderr();
  // The two smaller bootstraps run on their own as well, since each can be called without
  // bootstrap_store. The && chain stops at the first failure, which then shows as again being
  // false.
  bool again =
      bootstrap_store(db()) && bootstrap_audience_tables(db()) && bootstrap_system_governance(db());
  std::string logged = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(again);
  // Even a harmless warning about an object that already exists would fail here.
  EXPECT_EQ(logged, "");
  EXPECT_EQ(sqlite3_total_changes64(db().handle()), changes);
  EXPECT_EQ(schema_snapshot(db()), schema);
  EXPECT_EQ(governance_snapshot(db()), seeded);
}

// Comparing the whole list of tables, not just looking for two names, is what proves that nothing
// else is created. It also shows that the fixture hands over a file without tables.
TEST_F(StoreBootstrap, AudienceBootstrapCreatesOnlyTheAudienceTables) {
  ASSERT_TRUE(bootstrap_audience_tables(db()));
  std::vector<std::string> names;
  db().each("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
            [&](const Row& row) { names.push_back(row.text(0)); });
  EXPECT_EQ(names, (std::vector<std::string>{"audience_list_members", "audience_lists"}));
  EXPECT_EQ(db().scalar_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                            "('idx_audience_lists_workspace', 'idx_audience_members_list', "
                            "'idx_audience_members_contact')"),
            3);
}

// The older file is written by hand with fewer columns, missing tables and indexes whose names are
// current but whose shapes are not. One bootstrap must bring all of it up to date without losing
// the rows inserted first.
TEST_F(StoreBootstrap, RepairsAnOlderStoreFileKeepingItsRows) {
  db().exec(
      "CREATE TABLE users (id text PRIMARY KEY, email text NOT NULL UNIQUE, password_hash text, "
      "name text NOT NULL, role text NOT NULL DEFAULT 'OWNER', created_at integer NOT NULL, "
      "updated_at integer NOT NULL)");
  db().exec(
      "CREATE TABLE workspaces (id text PRIMARY KEY, org_id text NOT NULL, name text NOT NULL, "
      "created_at integer NOT NULL)");
  db().exec(
      "CREATE TABLE contacts (id text PRIMARY KEY, workspace_id text NOT NULL, arattai_user_id "
      "text NOT NULL, phone_number text, name text, tags text NOT NULL DEFAULT '[]', "
      "created_at integer NOT NULL, updated_at integer NOT NULL)");
  // Same name as the current index but not unique. CREATE INDEX IF NOT EXISTS looks only at the
  // name, so it would leave this one in place; the bootstrap has to notice the shape and rebuild
  // it.
  db().exec("CREATE INDEX idx_contacts_workspace_user ON contacts (workspace_id, arattai_user_id)");
  db().exec(
      "CREATE TABLE workspace_members (id text PRIMARY KEY, workspace_id text NOT NULL, user_id "
      "text NOT NULL, email text NOT NULL, name text NOT NULL, role text NOT NULL DEFAULT "
      "'AGENT', created_at integer NOT NULL)");
  db().exec(
      "CREATE INDEX idx_unique_workspace_member ON workspace_members (workspace_id, user_id)");
  db().exec(
      "CREATE TABLE messages (id text PRIMARY KEY, workspace_id text NOT NULL, conversation_id "
      "text NOT NULL, direction text NOT NULL, type text NOT NULL DEFAULT 'TEXT', content text, "
      "arattai_message_id text, status text NOT NULL DEFAULT 'PENDING', created_at integer NOT "
      "NULL)");
  // Covers two columns where the current index of this name has three.
  db().exec("CREATE INDEX idx_messages_conv_cursor ON messages (conversation_id, created_at)");
  // These inserts name no columns, so their values must follow the column order of the CREATE
  // TABLE statements above.
  db().exec("INSERT INTO users VALUES ('usr_1', 'a@example.com', 'h', 'Ann', 'OWNER', 5, 6)");
  db().exec("INSERT INTO workspaces VALUES ('ws_1', 'org_1', 'Shop', 5)");
  db().exec(
      "INSERT INTO contacts VALUES ('cnt_1', 'ws_1', 'au_1', '+91', 'Ravi', '[\"vip\"]', 5, 6)");
  db().exec(
      "INSERT INTO workspace_members VALUES ('mem_1', 'ws_1', 'usr_1', 'a@example.com', "
      "'Ann', 'OWNER', 5)");

  ASSERT_TRUE(bootstrap_store(db()));

  // Walks the bootstrap's own repair list, so a repair added there is checked here without a
  // change to the test. The list may also name tables the older file lacks; those pass because
  // they are created whole.
  for (const auto& repair : schema::kColumnRepairs) {
    EXPECT_TRUE(has_column(std::string(repair.table), std::string(repair.column)))
        << repair.table << "." << repair.column;
  }
  // Name and tags come from the old row, while source, consent and the opt-out time were not in
  // the old table. The existing contact therefore takes the defaults DIRECT and OPTED_IN, and a
  // null time that says it never opted out.
  auto contact = db().first(
      "SELECT name, tags, source, marketing_consent, opted_out_at FROM contacts WHERE id = ?1",
      [](const Row& r) {
        return r.text(0) + "|" + r.text(1) + "|" + r.text(2) + "|" + r.text(3) + "|" +
               (r.is_null(4) ? "null" : r.text(4));
      },
      "cnt_1");
  EXPECT_EQ(contact, "Ravi|[\"vip\"]|DIRECT|OPTED_IN|null");
  auto user =
      db().first("SELECT email, is_frozen, session_version FROM users WHERE id = 'usr_1'",
                 [](const Row& r) { return r.text(0) + "|" + r.text(1) + "|" + r.text(2); });
  // Both numbers are defaults of added columns: an existing user comes out not frozen and at
  // session version 0.
  EXPECT_EQ(user, "a@example.com|0|0");
  EXPECT_EQ(count("workspace_members"), 1);

  // Indexes kept by name from the older file now have their current shape.
  auto unique_of = [&](const char* table, const char* index) {
    // Stays -1 when the table has no index of that name, so a missing index can be told from one
    // that is present but not unique, which gives 0.
    int64_t unique = -1;
    db().each(std::string("PRAGMA index_list(") + table + ")", [&](const Row& r) {
      if (r.text("name") == index) unique = r.integer("unique");
    });
    return unique;
  };
  EXPECT_EQ(unique_of("contacts", "idx_contacts_workspace_user"), 1);
  EXPECT_EQ(unique_of("workspace_members", "idx_unique_workspace_member"), 1);
  EXPECT_EQ(db().scalar_int("SELECT COUNT(*) FROM pragma_index_info('idx_messages_conv_cursor')"),
            3);
  // An index over a column the older table lacked is built once the column exists.
  EXPECT_EQ(unique_of("workspaces", "idx_workspaces_api_key"), 1);
  // The tables the older file did not have at all are there, with the system rows.
  EXPECT_EQ(count("audience_list_members"), 0);
  // The cron tasks are there although only bootstrap_store was called, so it seeds the system rows
  // as well.
  EXPECT_EQ(count("system_cron_tasks"), 4);
}

// Two contacts already share a workspace and a user, so the unique form of the index cannot be
// built. The bootstrap must then log a warning, go on and report success, keeping both rows and
// the old index rather than ending with no index at all.
TEST_F(StoreBootstrap, KeepsTheOldIndexWhenExistingRowsBreakTheNewUniquenessRule) {
  db().exec(
      "CREATE TABLE contacts (id text PRIMARY KEY, workspace_id text NOT NULL, arattai_user_id "
      "text NOT NULL, created_at integer NOT NULL, updated_at integer NOT NULL)");
  db().exec("CREATE INDEX idx_contacts_workspace_user ON contacts (workspace_id, arattai_user_id)");
  db().exec(
      "INSERT INTO contacts VALUES ('cnt_1', 'ws_1', 'au_1', 1, 1), "
      "('cnt_2', 'ws_1', 'au_1', 1, 1)");

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(bootstrap_store(db()));
  std::string logged = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(logged.find("[Bootstrap Stmt Warning]"), std::string::npos) << logged;
  EXPECT_EQ(count("contacts"), 2);
  // An index that was dropped and not put back would give 0 columns here. That it is still the
  // non-unique one follows from the two equal rows it covers.
  EXPECT_EQ(
      db().scalar_int("SELECT COUNT(*) FROM pragma_index_info('idx_contacts_workspace_user')"), 2);
}

using SystemGovernance = StoreFile;

// Runs the governance bootstrap alone on an empty file, which shows that it creates its own tables
// and does not rely on bootstrap_store.
TEST_F(SystemGovernance, SeedsTheSystemRows) {
  ASSERT_TRUE(bootstrap_system_governance(db()));

  auto config = db().first(
      "SELECT global_mode, webhook_ingestion, campaign_dispatch, registrations_open, "
      "mini_apps_active, tenant_webhooks, allowed_ips, banner_enabled, banner_type, "
      "banner_message, notice_title FROM system_maintenance_config WHERE id = 'main_config'",
      [](const Row& r) {
        std::string s;
        // Every column ends with a bar, so an empty one stays visible: "warning||Scheduled" is the
        // banner type, an empty banner message and the notice title.
        for (int i = 0; i < r.columns(); ++i) s += r.text(i) + "|";
        return s;
      });
  EXPECT_EQ(config,
            "0|1|1|1|1|1|[\"127.0.0.1\"]|0|warning||Scheduled System Maintenance in Progress|");

  // The inner SELECT passes the rows on in id order, which keeps the joined string comparable. An
  // entry such as task_window_auditor:5:SYSTEM:1:IDLE:0 reads as interval in minutes, category,
  // enabled, last status and total runs.
  auto tasks = db().first(
      "SELECT group_concat(id || ':' || interval_minutes || ':' || category || ':' || is_enabled "
      "|| ':' || last_status || ':' || total_runs, ',') FROM (SELECT * FROM system_cron_tasks "
      "ORDER BY id)",
      [](const Row& r) { return r.text(0); });
  EXPECT_EQ(tasks,
            "task_campaign_scheduler:1:MESSAGING:1:IDLE:0,task_crm_automations:60:AUTOMATION:1:"
            "IDLE:0,task_data_retention_purge:1440:SYSTEM:1:IDLE:0,task_window_auditor:5:SYSTEM:1:"
            "IDLE:0");

  auto kyc = db().first(
      "SELECT event, category, subject, body, variables, is_enabled FROM system_email_templates "
      "WHERE id = 'tmpl_kyc_status'",
      [](const Row& r) {
        return r.text(0) + "|" + r.text(1) + "|" + r.text(2) + "|" + r.text(3) + "|" + r.text(4) +
               "|" + r.text(5);
      });
  // The variables column lists the same four placeholders that the subject and body use, so a
  // change to one has to be carried into the other.
  EXPECT_EQ(kyc,
            "arattai.kyc_status_updated|arattai|Arattai KYC Verification Update for "
            "{{business_name}}: {{status}}|Hello {{business_name}} Team,\n\nYour Arattai Business "
            "Official Account verification status has been updated to **{{status}}**.\n\nNotes "
            "from review team:\n> {{notes}}\n\nManage your credentials and live webhook endpoints "
            "in your dashboard:\n{{dashboard_url}}|[\"business_name\",\"status\",\"notes\","
            "\"dashboard_url\"]|1");
  EXPECT_EQ(count("system_email_templates"), 3);
}

// Templates are seeded as a set, and only into an empty table. One deleted template stays deleted
// through later bootstraps, 2 of 3 remaining, while deleting the last ones brings all three back.
// Cron tasks follow a different rule, tested below.
TEST_F(SystemGovernance, EmailTemplatesComeBackOnlyWhenAllAreGone) {
  ASSERT_TRUE(bootstrap_system_governance(db()));
  db().execute("DELETE FROM system_email_templates WHERE id = ?1", "tmpl_password_reset");
  ASSERT_TRUE(bootstrap_system_governance(db()));
  EXPECT_EQ(count("system_email_templates"), 2);

  db().exec("DELETE FROM system_email_templates");
  ASSERT_TRUE(bootstrap_system_governance(db()));
  EXPECT_EQ(count("system_email_templates"), 3);
  // This is the template removed on its own at the start, so the reseeding restores the full set
  // and not just the rows deleted last.
  EXPECT_EQ(db().scalar_text("SELECT body FROM system_email_templates WHERE event = ?1",
                             "auth.password_reset"),
            "Hello {{user_name}},\n\nWe received a request to reset your password.\n\nClick the "
            "link below to create a new secure password:\n\n{{reset_url}}\n\n*If you did not "
            "request this, you can safely ignore this email. This link expires in 60 minutes.*");
}

// Cron tasks are seeded row by row, by id. A missing task is put back with its defaults, and one
// that exists is left alone, so an operator's interval or a disabled flag survives a restart.
TEST_F(SystemGovernance, DeletedCronTaskReturnsAndEditedOneKeepsItsEdits) {
  ASSERT_TRUE(bootstrap_system_governance(db()));
  db().exec("DELETE FROM system_cron_tasks WHERE id = 'task_window_auditor'");
  db().exec(
      "UPDATE system_cron_tasks SET interval_minutes = 15, is_enabled = 0, total_runs = 7 "
      "WHERE id = 'task_crm_automations'");
  db().exec("DELETE FROM system_maintenance_config");

  ASSERT_TRUE(bootstrap_system_governance(db()));

  auto row = [&](const char* id) {
    return db().first(
        "SELECT name, category, interval_minutes, is_enabled, total_runs, last_status FROM "
        "system_cron_tasks WHERE id = ?1",
        [](const Row& r) {
          return r.text(0) + "|" + r.text(1) + "|" + r.text(2) + "|" + r.text(3) + "|" + r.text(4) +
                 "|" + r.text(5);
        },
        id);
  };
  // The fresh row shows the seeded interval of 5, enabled, with no runs.
  EXPECT_EQ(row("task_window_auditor"),
            "48-Hour Customer Service Window SLA Auditor|SYSTEM|5|1|0|IDLE");
  // 15, 0 and 7 are the values set by the UPDATE above; a seeding that overwrote rows would bring
  // back 60, 1 and 0.
  EXPECT_EQ(row("task_crm_automations"),
            "Customer Birthday & Anniversary Automations|AUTOMATION|15|0|7|IDLE");
  EXPECT_EQ(count("system_maintenance_config"), 1);
}

// Runs of spaces, tabs and line breaks become one space, and the ends are trimmed, including the
// space before the semicolon. The lone second semicolon leaves an empty piece, which is dropped,
// so the sample gives one statement and not two.
TEST(StoreSchema, ScriptsSplitIntoCollapsedStatements) {
  auto pieces = schema::split_script("  CREATE TABLE a (\n  x text,\n\ty  integer\n) ;\n ; \n");
  EXPECT_EQ(pieces, (std::vector<std::string>{"CREATE TABLE a ( x text, y integer )"}));
  // Every named index of the scripts that the bootstrap may rebuild is found there.
  for (const auto& shape : schema::kUpgradedIndexes) {
    bool found = false;
    for (auto script : {schema::kTenantScript, schema::kAudienceScript}) {
      for (const auto& s : schema::split_script(script)) {
        // The spaces around the name keep it from matching inside a longer one. This works because
        // splitting has already turned a line break next to the name into a space.
        found = found || s.find(" " + std::string(shape.name) + " ") != std::string::npos;
      }
    }
    EXPECT_TRUE(found) << shape.name;
  }
}

}  // namespace
}  // namespace vornic::store::testing
