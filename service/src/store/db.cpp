/*
 * Wraps a SQLite connection: Db lends out statements from its cache, Statement binds and steps
 * them, Row reads the current result, and failures in preparing, binding or stepping are thrown as
 * Error. Writers in the process also share one turn, which Transaction takes before BEGIN
 * IMMEDIATE and Statement::step takes for a write in autocommit mode. The holder gives it back
 * after its commit, rollback or reset. Statements must be destroyed before their Db, which
 * finalises the cached ones.
 */
#include "store/db.h"

#include <chrono>
#include <cstring>
#include <mutex>

namespace vornic::store {

// Matches the text because SQLite reports these cases under the generic SQLITE_ERROR code. The
// message of Row::index_of, "no such result column", matches none of them.
bool Error::is_missing_schema() const {
  std::string_view m(what());
  return m.find("no such table") != std::string_view::npos ||
         m.find("no such column") != std::string_view::npos ||
         m.find("has no column named") != std::string_view::npos;
}
bool Error::is_unique_violation() const {
  return std::string_view(what()).find("UNIQUE constraint failed") != std::string_view::npos;
}
bool Error::is_foreign_key_violation() const {
  return std::string_view(what()).find("FOREIGN KEY constraint failed") != std::string_view::npos;
}
bool Error::is_busy() const {
  // The low byte of an extended code is the primary one: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
  // 0xff = 5 = SQLITE_BUSY.
  return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

namespace {

// Limits both the wait for the turn and SQLite's own lock wait, so a writer may wait 5 s for each,
// about 10 s in all, before a busy Error.
constexpr int kBusyTimeoutMs = 5000;

std::timed_mutex g_write_turn;
// The turns nested in this thread; it holds the mutex while this is above 0. A std::timed_mutex
// must not be locked again by its owner, hence the count.
thread_local int t_write_turns = 0;

[[noreturn]] void fail(sqlite3* db, int rc) {
  throw Error(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}
}  // namespace

bool acquire_write_turn() {
  if (t_write_turns > 0) {
    ++t_write_turns;
    return true;
  }
  if (!g_write_turn.try_lock_for(std::chrono::milliseconds(kBusyTimeoutMs))) return false;
  t_write_turns = 1;
  return true;
}

void release_write_turn() {
  // The outermost release unlocks: after two acquires the count goes 2, 1, 0. At 0 already, the
  // call does nothing.
  if (t_write_turns > 0 && --t_write_turns == 0) g_write_turn.unlock();
}

// ---- Row

int Row::columns() const {
  return sqlite3_column_count(stmt_);
}
bool Row::is_null(int i) const {
  return sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}
int64_t Row::integer(int i) const {
  return sqlite3_column_int64(stmt_, i);
}
double Row::real(int i) const {
  return sqlite3_column_double(stmt_, i);
}
std::string Row::text(int i) const {
  // Fetched before the byte count, because this call may convert the value and the count must be
  // that of the converted text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  if (!p) return {};
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}
std::optional<std::string> Row::optional_text(int i) const {
  if (is_null(i)) return std::nullopt;
  return text(i);
}
std::optional<int64_t> Row::optional_integer(int i) const {
  if (is_null(i)) return std::nullopt;
  return integer(i);
}
int Row::index_of(std::string_view name) const {
  int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) {
    const char* c = sqlite3_column_name(stmt_, i);
    if (c && name == c) return i;
  }
  throw Error(SQLITE_ERROR, "no such result column: " + std::string(name));
}

// ---- Statement

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, bool* in_use, bool owned)
    : db_(db), stmt_(stmt), in_use_(in_use), owned_(owned) {}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(other.stmt_),
      in_use_(other.in_use_),
      owned_(other.owned_),
      holds_write_turn_(other.holds_write_turn_) {
  other.stmt_ = nullptr;
  other.in_use_ = nullptr;
  other.holds_write_turn_ = false;
}

Statement::~Statement() {
  if (!stmt_) return;
  if (holds_write_turn_) {
    sqlite3_reset(stmt_);  // ends the statement's own write transaction before the turn passes
    release_write_turn();
  }
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (in_use_) *in_use_ = false;
  }
}

Statement& Statement::bind(int index, Null) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}
Statement& Statement::bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}
Statement& Statement::bind(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}
Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go at once. A view
  // with a null data pointer binds NULL, not empty text.
  int rc =
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

bool Statement::step() {
  // Inside a transaction autocommit is off, so its statements ask for no turn of their own. If the
  // turn is not granted, the step goes ahead without it.
  if (!holds_write_turn_ && !sqlite3_stmt_busy(stmt_) && !sqlite3_stmt_readonly(stmt_) &&
      sqlite3_get_autocommit(db_)) {
    holds_write_turn_ = acquire_write_turn();
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  int extended = sqlite3_extended_errcode(db_);
  std::string message = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  throw Error(extended, message);
}

int64_t Statement::run() {
  while (step()) {
  }
  // After a statement other than INSERT, UPDATE or DELETE this is still the count of an earlier
  // one.
  return sqlite3_changes64(db_);
}

// ---- Db

Db::Db(const std::string& path, const std::string& synchronous) : path_(path) {
  // SQLite's allocation statistics sit behind one process-wide mutex that every handler thread
  // would contend on; nothing here reads them. Only possible before SQLite initialises.
  static const bool memstatus_off = [] {
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  }();
  (void)memstatus_off;
  int rc =
      sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    throw Error(rc, "cannot open the store: " + message);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  exec("PRAGMA journal_mode=WAL");
  exec(synchronous == "FULL" ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
  exec("PRAGMA foreign_keys=ON");
  exec("PRAGMA temp_store=MEMORY");
}

Db::~Db() {
  for (auto& [sql, cached] : cache_) sqlite3_finalize(cached->stmt);
  if (db_) sqlite3_close_v2(db_);
}

// Cached texts stay until ~Db, so varying values belong in bindings, not in the SQL. Only the
// first statement of `sql` is compiled.
Statement Db::prepare(std::string_view sql) {
  std::string key(sql);
  auto it = cache_.find(key);
  if (it != cache_.end() && !it->second->in_use) {
    it->second->in_use = true;
    return Statement(db_, it->second->stmt, &it->second->in_use, false);
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) fail(db_, rc);
  if (it != cache_.end()) {
    // The cached one is busy (a nested use of the same text): this one lives only as long as
    // its Statement.
    return Statement(db_, stmt, nullptr, true);
  }
  auto cached = std::make_unique<Cached>(Cached{stmt, true});
  bool* flag = &cached->in_use;
  cache_.emplace(std::move(key), std::move(cached));
  return Statement(db_, stmt, flag, false);
}

void Db::exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string m = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw Error(sqlite3_extended_errcode(db_), m);
  }
}

int64_t Db::changes() const {
  return sqlite3_changes64(db_);
}
bool Db::in_transaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

// ---- Transaction

Transaction::Transaction(Db& db) : db_(db), owner_(!db.in_transaction()) {
  // A joined transaction neither begins, commits nor rolls back: the outer one decides.
  if (!owner_) return;
  holds_write_turn_ = acquire_write_turn();
  try {
    db_.exec("BEGIN IMMEDIATE");
  } catch (...) {
    // The destructor does not run when the constructor throws, so the turn is given back here.
    if (holds_write_turn_) release_write_turn();
    throw;
  }
}

Transaction::~Transaction() {
  // SQLite may already have rolled back by itself after some errors; another ROLLBACK would then
  // fail.
  if (owner_ && !done_ && db_.in_transaction()) {
    try {
      db_.exec("ROLLBACK");
    } catch (...) {
    }
  }
  if (holds_write_turn_) release_write_turn();
}

void Transaction::commit() {
  // If COMMIT throws, done_ stays false and the turn is kept, so the destructor rolls back and
  // then releases it.
  if (owner_ && !done_) db_.exec("COMMIT");
  done_ = true;
  if (holds_write_turn_) {
    holds_write_turn_ = false;
    release_write_turn();
  }
}

}  // namespace vornic::store
