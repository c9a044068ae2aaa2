// References and uniqueness rules of the store, on a freshly bootstrapped file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "store_fixture.h"

namespace vornic::store::testing {
namespace {

// Each test starts with a complete store and two workspaces in separate organizations, so that a
// rule can be checked both inside one tenant and across two.
class StoreRules : public StoreFile {
 protected:
  void SetUp() override {
    // The base SetUp has to run first, since the bootstrap needs the open file. If the assertion
    // below fails, gtest skips the test body.
    StoreFile::SetUp();
    ASSERT_TRUE(bootstrap_store(db()));
    add_workspace("ws_1", "org_1");
    add_workspace("ws_2", "org_2");
  }

  // A contact with a conversation, two messages and a list membership, in ws_1.
  void add_contact_graph(const std::string& contact) {
    // All ids are built from the contact's id, so the helper can be called several times in one
    // test without clashes.
    add_contact(contact, "ws_1", "au_" + contact);
    add_conversation("conv_" + contact, "ws_1", contact);
    add_message("msg_a_" + contact, "ws_1", "conv_" + contact, "am_a_" + contact);
    add_message("msg_b_" + contact, "ws_1", "conv_" + contact);
    // The list is shared by all contacts added this way: the first call creates aud_1 and later
    // calls leave it as it is, each adding only its own membership.
    db().execute(
        "INSERT OR IGNORE INTO audience_lists (id, workspace_id, name, created_at, "
        "updated_at) VALUES ('aud_1', 'ws_1', 'VIP', 1, 1)");
    db().execute(
        "INSERT INTO audience_list_members (id, workspace_id, list_id, contact_id, "
        "created_at) VALUES (?1, 'ws_1', 'aud_1', ?2, 1)",
        "mem_" + contact, contact);
  }
};

// The two graphs hold 2 conversations, 4 messages and 2 memberships. Deleting one contact must
// take exactly its half. The messages go through the conversation, and the list stays because it
// belongs to the workspace, not to the contact.
TEST_F(StoreRules, DeletingAContactDeletesWhatHangsFromIt) {
  add_contact_graph("cnt_1");
  add_contact_graph("cnt_2");

  db().execute("DELETE FROM contacts WHERE id = ?1", "cnt_1");

  EXPECT_EQ(count("conversations"), 1);
  EXPECT_EQ(count("messages"), 2);
  EXPECT_EQ(count("audience_list_members"), 1);
  EXPECT_EQ(db().scalar_text("SELECT contact_id FROM audience_list_members"), "cnt_2");
  EXPECT_EQ(count("audience_lists"), 1);
}

// Puts rows in the tables that hang from a workspace, directly or through another row, and then
// deletes only the organization. A new tenant table should get a row here and a place in the list
// below, or nothing shows that its rows go too.
TEST_F(StoreRules, DeletingATenantDeletesEveryRowOfIt) {
  add_contact_graph("cnt_1");
  add_template("tpl_1", "ws_1");
  db().exec(
      "INSERT INTO campaigns (id, workspace_id, name, template_id, created_at) VALUES "
      "('cmp_1', 'ws_1', 'Sale', 'tpl_1', 1)");
  db().exec(
      "INSERT INTO automations (id, workspace_id, name, trigger_type, template_id, "
      "created_at) VALUES ('auto_1', 'ws_1', 'Birthday', 'BIRTHDAY', 'tpl_1', 1)");
  db().exec(
      "INSERT INTO tenant_webhooks (id, workspace_id, name, url, secret_key, "
      "subscribed_events, created_at, updated_at) VALUES ('wh_1', 'ws_1', 'CRM', "
      "'https://crm.example/hook', 's', '[\"*\"]', 1, 1)");
  // The log row names only its webhook and no workspace, so it can be reached only by a further
  // step of the cascade.
  db().exec(
      "INSERT INTO tenant_webhook_logs (id, webhook_id, event, payload, delivered_at) "
      "VALUES ('whl_1', 'wh_1', 'message.received', '{}', 1)");
  // No users row exists for pending_1, and the insert still goes through: a member may be stored
  // before there is such a user.
  db().exec(
      "INSERT INTO workspace_members (id, workspace_id, user_id, email, name, created_at) "
      "VALUES ('mem_x', 'ws_1', 'pending_1', 'b@example.com', 'Bo', 1)");
  db().exec(
      "INSERT INTO brand_profiles (id, workspace_id, updated_at) VALUES ('brand_1', 'ws_1', 1)");
  db().exec(
      "INSERT INTO canned_responses (id, workspace_id, shortcut, title, message, created_at) "
      "VALUES ('can_1_welcome', 'ws_1', 'welcome', 'Hi', 'Hello', 1)");
  db().exec(
      "INSERT INTO arattai_credentials (id, workspace_id, company_id, "
      "access_token_encrypted, primary_shared_secret, updated_at) VALUES ('cred_1', 'ws_1', "
      "'co', 'x', 'y', 1)");
  db().exec(
      "INSERT INTO kyc_documents (id, workspace_id, title, type, file_size, uploaded_at) "
      "VALUES ('doc_1', 'ws_1', 'Tax', 'TAX', '1 KB', 1)");
  db().exec(
      "INSERT INTO mini_apps (id, workspace_id, name, url, created_at, updated_at) VALUES "
      "('app_1', 'ws_1', 'Menu', 'https://m.example', 1, 1)");
  db().exec(
      "INSERT INTO tenant_files (id, workspace_id, folder, file_path, file_name, mime_type, "
      "file_size, file_data, public_url, created_at) VALUES ('file_1', 'ws_1', 'media', "
      "'tenants/ws_1/media/a.png', 'a.png', 'image/png', 1, 'AA==', '/api/files/x', 1)");
  // A contact of the other tenant, which the delete must not touch.
  add_contact("cnt_other", "ws_2", "au_1");

  // Deleting the organization reaches the workspace and, through it, everything else; the
  // template named by a campaign and an automation goes in the same statement as they do.
  db().execute("DELETE FROM organizations WHERE id = ?1", "org_1");

  for (const char* table :
       {"workspaces", "contacts", "conversations", "messages", "templates", "campaigns",
        "automations", "tenant_webhooks", "tenant_webhook_logs", "workspace_members",
        "brand_profiles", "canned_responses", "arattai_credentials", "kyc_documents", "mini_apps",
        "tenant_files", "audience_lists", "audience_list_members"}) {
    // The comparison gives 1 for the two tables where the other tenant still has a row, ws_2 and
    // cnt_other, and 0 for the rest.
    int64_t expected = (std::string(table) == "workspaces" || std::string(table) == "contacts");
    EXPECT_EQ(count(table), expected) << table;
  }
}

// A campaign or an automation blocks the deletion of the template it names, instead of being
// deleted along with it or left pointing at nothing. Deleting the whole tenant is still possible,
// as the test above shows, because there the rows that name the template go too.
TEST_F(StoreRules, ANamedTemplateCannotBeDeleted) {
  add_template("tpl_1", "ws_1");
  add_template("tpl_2", "ws_1");
  db().exec(
      "INSERT INTO campaigns (id, workspace_id, name, template_id, created_at) VALUES "
      "('cmp_1', 'ws_1', 'Sale', 'tpl_1', 1)");
  db().exec(
      "INSERT INTO automations (id, workspace_id, name, trigger_type, template_id, "
      "created_at) VALUES ('auto_1', 'ws_1', 'Birthday', 'BIRTHDAY', 'tpl_2', 1)");
  auto remove = [&](const char* id) {
    // id is captured by value because the returned function runs after the outer lambda has ended
    // and its parameter is gone.
    return [&, id] { db().execute("DELETE FROM templates WHERE id = ?1", id); };
  };

  EXPECT_TRUE(fails_with(remove("tpl_1"), &Error::is_foreign_key_violation));
  EXPECT_TRUE(fails_with(remove("tpl_2"), &Error::is_foreign_key_violation));
  EXPECT_EQ(count("templates"), 2);

  // Without the campaign nothing names tpl_1, so the same delete now succeeds. The automation
  // still holds tpl_2, which leaves one template.
  db().exec("DELETE FROM campaigns");
  remove("tpl_1")();
  EXPECT_EQ(count("templates"), 1);
}

// In each case only one parent is missing and the others exist, so the error can come only from
// the reference being tested. SQLite checks references only on connections where foreign keys are
// switched on, so this also shows that the store's connection has them on.
TEST_F(StoreRules, AnOwnedReferenceMustNameAnExistingParent) {
  add_contact("cnt_1", "ws_1", "au_1");
  EXPECT_TRUE(fails_with([&] { add_message("msg_1", "ws_1", "conv_missing"); },
                         &Error::is_foreign_key_violation));
  EXPECT_TRUE(fails_with([&] { add_conversation("conv_1", "ws_missing", "cnt_1"); },
                         &Error::is_foreign_key_violation));
  EXPECT_TRUE(fails_with(
      [&] {
        db().exec(
            "INSERT INTO campaigns (id, workspace_id, name, template_id, created_at) "
            "VALUES ('cmp_1', 'ws_1', 'Sale', 'tpl_missing', 1)");
      },
      &Error::is_foreign_key_violation));
}

// These rules have to sit in the database, since two writers that each look first and then insert
// could both find nothing. The rows set up first also show how far the rules reach: a user id or a
// message id may repeat in another workspace.
TEST_F(StoreRules, UniquenessWhereConcurrentWritersCouldDuplicate) {
  add_contact("cnt_1", "ws_1", "au_1");
  add_contact("cnt_2", "ws_2", "au_1");  // the same Arattai user in another workspace
  add_conversation("conv_1", "ws_1", "cnt_1");
  add_message("msg_1", "ws_1", "conv_1", "am_1");
  add_contact("cnt_3", "ws_2", "au_3");
  add_conversation("conv_3", "ws_2", "cnt_3");
  add_message("msg_3", "ws_2", "conv_3", "am_1");  // the same Arattai id in another workspace
  db().exec(
      "INSERT INTO workspace_members (id, workspace_id, user_id, email, name, created_at) "
      "VALUES ('mem_1', 'ws_1', 'usr_1', 'a@example.com', 'Ann', 1)");

  struct Case {
    const char* what;
    std::function<void()> write;
  };
  // Each insert brings a new primary key, such as cnt_9 or msg_9, so the violation must come from
  // the rule named in the case and not from the id.
  const Case duplicates[] = {
      {"contact", [&] { add_contact("cnt_9", "ws_1", "au_1"); }},
      {"second conversation of a contact", [&] { add_conversation("conv_9", "ws_1", "cnt_1"); }},
      {"inbound message seen before", [&] { add_message("msg_9", "ws_1", "conv_1", "am_1"); }},
      {"member",
       [&] {
         db().exec(
             "INSERT INTO workspace_members (id, workspace_id, user_id, email, name, "
             "created_at) VALUES ('mem_9', 'ws_1', 'usr_1', 'a@example.com', 'Ann', 1)");
       }},
      {"workspace token",
       [&] {
         // This first update has to succeed; only the second, which gives another workspace the
         // same token, breaks the rule.
         db().exec("UPDATE workspaces SET api_key = 'h1' WHERE id = 'ws_1'");
         db().exec("UPDATE workspaces SET api_key = 'h1' WHERE id = 'ws_2'");
       }},
  };
  for (const auto& c : duplicates) {
    EXPECT_TRUE(fails_with(c.write, &Error::is_unique_violation)) << c.what;
  }

  // Messages without an Arattai id are never duplicates of each other.
  add_message("msg_n1", "ws_1", "conv_1");
  add_message("msg_n2", "ws_1", "conv_1");
  // Empty ids need the index's own condition. SQLite treats nulls in a unique index as distinct
  // anyway, but two empty strings are equal and would collide if the index covered them.
  add_message("msg_e1", "ws_1", "conv_1", std::string());
  add_message("msg_e2", "ws_1", "conv_1", std::string());
  // A replayed inbound event is absorbed by the upsert that names the rule.
  int64_t changed = db().execute(
      "INSERT INTO messages (id, workspace_id, conversation_id, direction, arattai_message_id, "
      "created_at) VALUES ('msg_r', 'ws_1', 'conv_1', 'INBOUND', 'am_1', 2) "
      "ON CONFLICT (workspace_id, arattai_message_id) "
      "WHERE arattai_message_id IS NOT NULL AND arattai_message_id <> '' DO NOTHING");
  // The upsert's conflict target repeats the condition of the partial index, because SQLite
  // otherwise finds no matching unique rule and rejects the statement. A changed condition in the
  // schema must be copied into such upserts.
  EXPECT_EQ(changed, 0);
  // msg_1 and msg_3, two without an id and two with an empty one; neither msg_9 nor msg_r was
  // stored.
  EXPECT_EQ(count("messages"), 6);
}

// Two requests that both find no replies may each try to write the starter set, and only one set
// may remain. The ids contain the millisecond, so can_1700000000001_welcome and
// can_1700000000002_welcome differ and the primary key alone would let both in.
TEST_F(StoreRules, OneStarterSetOfCannedResponsesPerWorkspace) {
  auto write_starters = [&](const std::string& ms) {
    int64_t written = 0;
    for (const char* shortcut : {"welcome", "hours", "contact", "about"}) {
      // Adds up the rows really inserted: 1 for each new starter, 0 for one absorbed by the
      // conflict clause. That clause names no target, so it covers any uniqueness rule of the
      // table.
      written += db().execute(
          "INSERT INTO canned_responses (id, workspace_id, shortcut, title, message, created_at) "
          "VALUES (?1, 'ws_1', ?2, ?2, ?2, 1) ON CONFLICT DO NOTHING",
          "can_" + ms + "_" + shortcut, shortcut);
    }
    return written;
  };
  EXPECT_EQ(write_starters("1700000000001"), 4);
  EXPECT_EQ(write_starters("1700000000002"), 0);  // a concurrent first read, a millisecond later

  // Saved replies of the workspace's own share shortcuts freely, starters' included.
  for (const char* id : {"can_1700000000003_ab12", "can_1700000000004_cd34"}) {
    // There is no conflict clause here, so a rule on workspace and shortcut alone would make this
    // insert fail.
    db().execute(
        "INSERT INTO canned_responses (id, workspace_id, shortcut, title, message, "
        "created_at) VALUES (?1, 'ws_1', 'welcome', 'Hi', 'Hi', 1)",
        id);
  }
  EXPECT_EQ(count("canned_responses"), 6);

  db().exec("DELETE FROM canned_responses");
  // The rule looks only at rows that are present, so a workspace that has deleted all its replies
  // can receive the starters again.
  EXPECT_EQ(write_starters("1700000000005"), 4);
}

// A page continues strictly after the last message seen, comparing time and id together so that
// messages of the same time are neither skipped nor repeated. EXPLAIN QUERY PLAN only describes
// the query, so no messages are needed.
TEST_F(StoreRules, MessagePagesAreReadInIndexOrder) {
  std::string plan;
  db().each(
      "EXPLAIN QUERY PLAN SELECT id FROM messages WHERE conversation_id = ?1 AND "
      "(created_at, id) > (?2, ?3) ORDER BY created_at, id LIMIT 50",
      [&](const Row& r) { plan += r.text("detail") + "\n"; }, "conv_1", 1, "m");
  EXPECT_NE(plan.find("idx_messages_conv_cursor"), std::string::npos) << plan;
  // SQLite reports a temporary B-tree when it has to sort rows itself. If the index did not carry
  // id after created_at, messages of equal time would need such a sort.
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

TEST_F(StoreRules, BooleansReadTrueOnlyForOne) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true}, {"0", false}, {"2", false}, {"-1", false}, {"NULL", false}};
  for (const auto& [stored, expected] : cases) {
    // The value is written into the SQL as a literal, so that NULL and -1 arrive as a real null
    // and a number and not as bound text.
    auto value =
        db().first("SELECT " + std::string(stored), [](const Row& r) { return r.boolean(0); });
    EXPECT_EQ(value, expected) << stored;
  }
  // The same reading is checked through a real column and by column name. The row to update is the
  // one the bootstrap seeded.
  db().exec("UPDATE system_maintenance_config SET global_mode = 2");
  EXPECT_EQ(db().first("SELECT global_mode FROM system_maintenance_config",
                       [](const Row& r) { return r.boolean("global_mode"); }),
            false);
}

}  // namespace
}  // namespace vornic::store::testing
