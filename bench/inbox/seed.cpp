/*
 * Fills a store with one made-up workspace: first its owner, organization and membership, then
 * contacts with a conversation each, then the messages. Identifiers follow from the loop number
 * alone, so seeded_workspace can name the busy conversations of an existing store without looking
 * them up. seed_workspace calls it first and inserts under those same names, which means both need
 * the same SeedPlan and the same id formats. Bulk rows pass through Batch, which groups them into
 * large transactions.
 */
#include "inbox/seed.h"

#include <chrono>
#include <cstdio>

#include "core/ids.h"
#include "store/db.h"

namespace vornic::bench {

namespace {

// Without explicit transactions SQLite would commit after each insert, which is far slower; the
// limit keeps any one transaction from growing with the plan.
constexpr int kRowsPerTransaction = 50000;

constexpr const char* kContact =
    "INSERT INTO contacts (id, workspace_id, arattai_user_id, phone_number, name, source, tags, "
    "custom_attributes, marketing_consent, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, "
    "'DIRECT', '[\"Imported\"]', '{\"city\":\"Pune\",\"vipTier\":\"Standard\"}', ?6, ?7, ?8)";

constexpr const char* kConversation =
    "INSERT INTO conversations (id, workspace_id, contact_id, status, session_expires_at, "
    "unread_count, last_message_snippet, last_message_at, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 0, 'Thanks, that helps!', ?6, ?7)";

constexpr const char* kMessage =
    "INSERT INTO messages (id, workspace_id, conversation_id, direction, type, content, status, "
    "created_at) VALUES (?1, ?2, ?3, ?4, 'TEXT', ?5, ?6, ?7)";

// Commits every kRowsPerTransaction rows.
class Batch {
 public:
  // A transaction is open for the object's whole life, and the destructor commits what is left.
  // Two batches on one handle must not overlap, because SQLite rejects a BEGIN inside a
  // transaction.
  explicit Batch(store::Db& db) : db_(db) { db_.exec("BEGIN"); }
  ~Batch() { db_.exec("COMMIT"); }
  // Called after each insert. With 100,000 contacts the first batch has 200,000 rows, so it
  // commits here four times.
  void row() {
    if (++rows_ % kRowsPerTransaction == 0) {
      db_.exec("COMMIT");
      db_.exec("BEGIN");
    }
  }

 private:
  store::Db& db_;
  int64_t rows_ = 0;
};

}  // namespace

SeededWorkspace seeded_workspace(store::Db& db, const SeedPlan& plan) {
  SeededWorkspace w;
  w.user_id = "usr_bench0owner";
  w.email = "owner@bench.test";
  w.workspace_id = "ws_bench";
  w.org_id = "org_bench";
  char conv[32];
  for (int i = 0; i < plan.busy_conversations; ++i) {
    // Must stay the same format as in both loops of seed_workspace: conversation 42 is
    // conv_0000042.
    std::snprintf(conv, sizeof conv, "conv_%07d", i);
    w.busy_conversation_ids.push_back(conv);
  }
  w.messages = db.scalar_int("SELECT count(*) FROM messages").value_or(0);
  return w;
}

SeededWorkspace seed_workspace(store::Db& db, const SeedPlan& plan) {
  auto started = std::chrono::steady_clock::now();
  SeededWorkspace w = seeded_workspace(db, plan);
  // seeded_workspace has just counted the rows in the table; from here the field counts this run's
  // inserts.
  w.messages = 0;
  int64_t t0 = plan.base_time;
  // Gives up durability for speed while loading. SQLite does not allow this setting to change
  // inside a transaction, so it comes before the first batch.
  db.exec("PRAGMA synchronous=OFF");
  db.exec("PRAGMA cache_size=-262144");  // 256 MiB while seeding

  db.execute(
      "INSERT INTO users (id, email, password_hash, name, role, created_at, updated_at) "
      "VALUES (?1, ?2, '', 'Bench Owner', 'OWNER', ?3, ?3)",
      w.user_id, w.email, t0);
  db.execute(
      "INSERT INTO organizations (id, name, slug, created_at, updated_at) "
      "VALUES (?1, 'Bench', 'bench', ?2, ?2)",
      w.org_id, t0);
  db.execute("INSERT INTO workspaces (id, org_id, name, created_at) VALUES (?1, ?2, 'Bench', ?3)",
             w.workspace_id, w.org_id, t0);
  db.execute(
      "INSERT INTO workspace_members (id, workspace_id, user_id, email, name, role, created_at) "
      "VALUES ('mem_bench', ?1, ?2, ?3, 'Bench Owner', 'OWNER', ?4)",
      w.workspace_id, w.user_id, w.email, t0);

  {
    Batch batch(db);
    char id[32], phone[32], user[32], name[32], conv[32];
    static const char* const kStatuses[] = {"OPEN", "OPEN", "PENDING", "RESOLVED"};
    for (int i = 0; i < plan.contacts; ++i) {
      std::snprintf(id, sizeof id, "cnt_%07d", i);
      // Counting down gives each contact its own number: contact 0 has +919000000000 and contact 5
      // has +918999999995.
      std::snprintf(phone, sizeof phone, "+91%010lld", 9000000000LL - i);
      std::snprintf(user, sizeof user, "91%010lld", 9000000000LL - i);
      std::snprintf(name, sizeof name, "Customer %d", i);
      std::snprintf(conv, sizeof conv, "conv_%07d", i);
      // Activity times shuffled over the range, a few sharing a second.
      int64_t active = t0 + (static_cast<int64_t>(i) * 7919) % plan.contacts;
      // Every fiftieth contact is opted out, 2,000 of 100,000. The activity time steps by 7919 and
      // wraps at the contact count, so contact 13 lands at 102947 % 100000 = 2947 seconds after
      // t0.
      db.execute(kContact, id, w.workspace_id, user, phone, name, i % 50 ? "OPTED_IN" : "OPTED_OUT",
                 t0 + i / 2, active);
      batch.row();
      // Half of the conversations are open. Where i is a multiple of 3 the session expired an hour
      // before the last activity; elsewhere it ends two days after it.
      db.execute(kConversation, conv, w.workspace_id, id, kStatuses[i % 4],
                 active + (i % 3 ? 172800 : -3600), active, t0);
      batch.row();
    }
  }
  {
    Batch batch(db);
    char conv[32];
    for (int i = 0; i < plan.contacts; ++i) {
      std::snprintf(conv, sizeof conv, "conv_%07d", i);
      // The defaults add up to 1000 * 505 + 99,000 * 5 = 1,000,000 messages.
      int count = i < plan.busy_conversations ? plan.busy_messages : plan.quiet_messages;
      for (int j = 0; j < count; ++j) {
        bool inbound = j % 2 == 0;
        // Three messages to a second, so pages meet ties in created_at.
        db.execute(kMessage, ids::uuid(), w.workspace_id, conv, inbound ? "INBOUND" : "OUTBOUND",
                   inbound ? "Hello, is my order on its way?" : "Yes, it ships today.",
                   inbound ? "READ" : "DELIVERED", t0 + j / 3);
        batch.row();
        ++w.messages;
      }
    }
  }
  // Set back only after the last batch has committed.
  db.exec("PRAGMA synchronous=NORMAL");
  // Stores statistics in the database file itself, so later runs on a kept store plan with them
  // too.
  db.exec("ANALYZE");
  w.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return w;
}

}  // namespace vornic::bench
