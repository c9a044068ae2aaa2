#pragma once
// The store's narrow interface: prepare, bind, step, transaction. One `Db` per handler thread;
// a `Db` is not shared between threads.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vornic::store {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message) : std::runtime_error(message), code(code) {}
  int code;
  // "no such table" / "no such column": the bootstrap can repair the store.
  bool is_missing_schema() const;
  bool is_unique_violation() const;
  bool is_foreign_key_violation() const;
  bool is_busy() const;
};

struct Null {};
inline constexpr Null null{};

class Statement;

// One row of a result, read by column index or by column name.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  int columns() const;
  bool is_null(int index) const;
  int64_t integer(int index) const;
  double real(int index) const;
  std::string text(int index) const;
  std::optional<std::string> optional_text(int index) const;
  std::optional<int64_t> optional_integer(int index) const;
  // Stored booleans read true only when the number is exactly 1.
  bool boolean(int index) const { return !is_null(index) && integer(index) == 1; }

  int index_of(std::string_view name) const;  // throws when the column is absent
  bool is_null(std::string_view name) const { return is_null(index_of(name)); }
  int64_t integer(std::string_view name) const { return integer(index_of(name)); }
  double real(std::string_view name) const { return real(index_of(name)); }
  std::string text(std::string_view name) const { return text(index_of(name)); }
  std::optional<std::string> optional_text(std::string_view name) const {
    return optional_text(index_of(name));
  }
  std::optional<int64_t> optional_integer(std::string_view name) const {
    return optional_integer(index_of(name));
  }
  bool boolean(std::string_view name) const { return boolean(index_of(name)); }

 private:
  sqlite3_stmt* stmt_;
};

// A prepared statement, borrowed from the connection's cache and reset when it goes away.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool* in_use, bool owned);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  Statement& bind(int index, Null);
  Statement& bind(int index, std::nullptr_t) { return bind(index, null); }
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, long long value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, unsigned long value) {
    return bind(index, static_cast<int64_t>(value));
  }
  Statement& bind(int index, bool value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  template <typename T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, null);
  }

  // Binds the arguments to ?1, ?2, ... in order.
  template <typename... Args>
  Statement& bind_all(const Args&... args) {
    int index = 1;
    (bind(index++, args), ...);
    return *this;
  }

  // Advances; true when a row is available through `row()`.
  bool step();
  Row row() const { return Row(stmt_); }
  // Runs to completion; answers the number of rows changed.
  int64_t run();

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool* in_use_;
  bool owned_;
  bool holds_write_turn_ = false;  // a write outside a transaction, until it is reset
};

class Db {
 public:
  // Opens (creating when missing) with WAL, foreign keys on, a busy time-out and the given
  // synchronous mode ("NORMAL" or "FULL").
  Db(const std::string& path, const std::string& synchronous);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Prepared statements are cached per connection by their text.
  Statement prepare(std::string_view sql);
  // Runs statements without parameters (schema work, pragmas).
  void exec(std::string_view sql);

  template <typename... Args>
  int64_t execute(std::string_view sql, const Args&... args) {
    return prepare(sql).bind_all(args...).run();
  }

  // Calls `fn(Row)` for each row.
  template <typename Fn, typename... Args>
  void each(std::string_view sql, Fn&& fn, const Args&... args) {
    auto stmt = prepare(sql);
    stmt.bind_all(args...);
    while (stmt.step()) fn(stmt.row());
  }

  // The first row mapped through `fn`, or nothing.
  template <typename Fn, typename... Args>
  auto first(std::string_view sql, Fn&& fn, const Args&... args)
      -> std::optional<decltype(fn(std::declval<Row>()))> {
    auto stmt = prepare(sql);
    stmt.bind_all(args...);
    if (!stmt.step()) return std::nullopt;
    return fn(stmt.row());
  }

  template <typename... Args>
  std::optional<int64_t> scalar_int(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    stmt.bind_all(args...);
    if (!stmt.step() || stmt.row().is_null(0)) return std::nullopt;
    return stmt.row().integer(0);
  }

  template <typename... Args>
  std::optional<std::string> scalar_text(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    stmt.bind_all(args...);
    if (!stmt.step() || stmt.row().is_null(0)) return std::nullopt;
    return stmt.row().text(0);
  }

  int64_t changes() const;
  bool in_transaction() const;
  const std::string& path() const { return path_; }
  sqlite3* handle() { return db_; }

 private:
  struct Cached {
    sqlite3_stmt* stmt;
    bool in_use;
  };
  sqlite3* db_ = nullptr;
  std::string path_;
  std::unordered_map<std::string, std::unique_ptr<Cached>> cache_;
};

// A write transaction: BEGIN IMMEDIATE on construction, ROLLBACK unless committed. Nested use on
// a connection already in a transaction joins the outer one.
class Transaction {
 public:
  explicit Transaction(Db& db);
  ~Transaction();
  void commit();

 private:
  Db& db_;
  bool owner_;
  bool done_ = false;
  bool holds_write_turn_ = false;
};

// Writers of this process take turns before they ask SQLite for its write lock (transactions,
// and write statements outside one): a waiting writer is woken the moment the one before it is
// done, instead of polling the lock with SQLite's growing sleeps, which lets a steady stream of
// writers starve it. Re-entrant per thread; a turn not granted within the busy time-out is
// skipped (SQLite's own time-out then applies, as it does between processes).
bool acquire_write_turn();
void release_write_turn();

}  // namespace vornic::store
