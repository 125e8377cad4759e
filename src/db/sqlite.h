#pragma once
// Thin RAII owners of a SQLite connection and a prepared statement. Every
// failure is carried as SQLite's own message text.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qt::db {

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* raw() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

  // The connection's latest error message.
  std::string error() const;
  // Runs a parameterless batch of statements.
  Status exec(const char* sql);

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  static Result<Statement> prepare(Connection& conn, std::string_view sql);

  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Positional binders, index counted from 1 as in "?1".
  Status bind(int index, std::string_view text);
  Status bind(int index, const std::optional<std::string>& text);
  Status bind(int index, int64_t value);
  Status bind(int index, const std::optional<int64_t>& value);
  Status bind_null(int index);
  // Binds ?1, ?2, ... to `values` in order; stops at the first failure.
  template <class... Values>
  Status bind_all(const Values&... values) {
    Status st;
    int index = 0;
    ((st = st ? bind_value(++index, values) : st), ...);
    return st;
  }

  // Steps once: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, for statements that give no rows.
  Status run();

  int column_count() const;
  int column_type(int index) const;
  const char* column_name(int index) const;
  // Typed column readers; each refuses a stored value of another type with
  // a text naming the column and the type found.
  Result<std::string> column_text(int index) const;
  Result<std::optional<std::string>> column_opt_text(int index) const;
  Result<int64_t> column_int(int index) const;
  Result<std::optional<int64_t>> column_opt_int(int index) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Result<std::string> text_of_type(int index, int type) const;
  Status check(int rc);
  template <class V>
  Status bind_value(int index, const V& value) {
    if constexpr (std::is_same_v<V, std::string>) return bind(index, std::string_view(value));
    else return bind(index, value);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Diagnostics for tests and benchmarks: the detail lines of EXPLAIN QUERY
// PLAN for `sql` (parameters left unbound), and the text of every statement
// `run` steps on `conn`.
Result<std::vector<std::string>> query_plan(Connection& conn, std::string_view sql);
std::vector<std::string> statements_run(Connection& conn, const std::function<void()>& run);

}  // namespace qt::db
