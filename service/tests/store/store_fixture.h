/*
 * Gives store tests a database of their own plus short helpers that insert the rows they need.
 * SetUp picks a path and opens one connection, the helpers work through it, and TearDown closes it
 * before deleting the files. Rows are added from the parent down, workspace, contact,
 * conversation, message, because the later inserts name ids made by the earlier ones. fails_with
 * needs no fixture and turns a thrown Error into a gtest result.
 */
#pragma once
// A fresh store file per test, removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "store/bootstrap.h"
#include "store/db.h"

namespace vornic::store::testing {

class StoreFile : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    // The pid separates test processes running side by side and the counter separates tests within
    // one process: pid 4242 gives vornic-store-4242-0.db, then vornic-store-4242-1.db.
    path_ = ::testing::TempDir() + "vornic-store-" + std::to_string(getpid()) + "-" +
            std::to_string(counter++) + ".db";
    // A crashed run with the same pid may have left files under this name.
    remove_files();
    db_ = std::make_unique<Db>(path_, "NORMAL");
  }
  void TearDown() override {
    // Destroy the connection first, so that the files are not deleted under an open database.
    db_.reset();
    remove_files();
  }

  Db& db() { return *db_; }

  int64_t count(const std::string& table) {
    // A table name cannot be a bound parameter, so it is joined into the SQL. The -1 keeps "no
    // value came back" apart from an empty table's 0.
    return db().scalar_int("SELECT COUNT(*) FROM " + table).value_or(-1);
  }
  bool has_column(const std::string& table, const std::string& column) {
    bool found = false;
    db().each("PRAGMA table_info(" + table + ")",
              [&](const Row& row) { found = found || row.text("name") == column; });
    return found;
  }

  // One organization with one workspace, the usual parent of tenant rows.
  void add_workspace(const std::string& ws, const std::string& org) {
    // OR IGNORE lets several workspaces share one organization: a second call with the same org
    // skips this insert and adds just the workspace.
    db().execute(
        "INSERT OR IGNORE INTO organizations (id, name, slug, created_at, updated_at) "
        "VALUES (?1, ?1, ?1, 1, 1)",
        org);
    db().execute("INSERT INTO workspaces (id, org_id, name, created_at) VALUES (?1, ?2, ?1, 1)", ws,
                 org);
  }
  void add_contact(const std::string& id, const std::string& ws, const std::string& arattai_id) {
    db().execute(
        "INSERT INTO contacts (id, workspace_id, arattai_user_id, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, 1, 1)",
        id, ws, arattai_id);
  }
  // These helpers write 1 for the timestamps, so their rows tie on time and cannot be told apart
  // by it.
  void add_conversation(const std::string& id, const std::string& ws, const std::string& contact) {
    db().execute(
        "INSERT INTO conversations (id, workspace_id, contact_id, last_message_at, "
        "created_at) VALUES (?1, ?2, ?3, 1, 1)",
        id, ws, contact);
  }
  void add_message(const std::string& id, const std::string& ws, const std::string& conversation,
                   const std::optional<std::string>& arattai_id = std::nullopt) {
    db().execute(
        "INSERT INTO messages (id, workspace_id, conversation_id, direction, "
        "arattai_message_id, created_at) VALUES (?1, ?2, ?3, 'INBOUND', ?4, 1)",
        id, ws, conversation, arattai_id);
  }
  void add_template(const std::string& id, const std::string& ws) {
    db().execute(
        "INSERT INTO templates (id, workspace_id, arattai_template_id, name, category, "
        "status, body_text, created_at, updated_at) "
        "VALUES (?1, ?2, ?1, ?1, 'MARKETING', 'APPROVED', 'Hi', 1, 1)",
        id, ws);
  }

 private:
  void remove_files() {
    // SQLite keeps its write-ahead log and shared memory in these side files. A file that does not
    // exist is no problem, as the result of remove is ignored.
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
  }
  std::string path_;
  std::unique_ptr<Db> db_;
};

// Asserts that `fn` fails with a store error that `kind` recognises.
template <typename Fn>
::testing::AssertionResult fails_with(Fn&& fn, bool (Error::*kind)() const) {
  // Exceptions of other types are not caught here and reach gtest.
  try {
    fn();
  } catch (const Error& e) {
    if ((e.*kind)()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed otherwise: " << e.what();
  }
  return ::testing::AssertionFailure() << "succeeded";
}

}  // namespace vornic::store::testing
