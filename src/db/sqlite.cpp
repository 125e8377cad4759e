#include "db/sqlite.h"

#include <cstring>
#include <string>

namespace qt::db {

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// Strict UTF-8 check (no overlongs, no surrogates, nothing past U+10FFFF).
bool valid_utf8(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = s[i];
    if (c < 0x80) { ++i; continue; }
    std::size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

std::string Connection::error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }

Status Connection::exec(const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return err(std::move(text));
}

Result<Statement> Statement::prepare(Connection& conn, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(conn.raw(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return err(conn.error());
  }
  return Statement(conn.raw(), stmt);
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Status Statement::check(int rc) {
  if (rc == SQLITE_OK) return {};
  return err(sqlite3_errmsg(db_));
}

Status Statement::bind(int index, std::string_view text) {
  // A null pointer would bind SQL NULL; an empty view is the empty text.
  const char* data = text.data() ? text.data() : "";
  return check(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Status Statement::bind(int index, int64_t value) { return check(sqlite3_bind_int64(stmt_, index, value)); }

Status Statement::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Status Statement::bind_null(int index) { return check(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return err(sqlite3_errmsg(db_));
}

Status Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return err(more.error());
    if (!*more) return {};
  }
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }
const char* Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

namespace {
Error wrong_type(const Statement& s, int index, int type) {
  return err("Invalid column type " + std::string(type_name(type)) + " at index: " + std::to_string(index) +
             ", name: " + s.column_name(index));
}
}  // namespace

Result<std::string> Statement::column_text(int index) const { return text_of_type(index, column_type(index)); }

Result<std::string> Statement::text_of_type(int index, int type) const {
  if (type != SQLITE_TEXT) return wrong_type(*this, index, type);
  auto* text = sqlite3_column_text(stmt_, index);
  auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
  if (!valid_utf8(text, n))
    return err("Invalid UTF-8 text at index: " + std::to_string(index) + ", name: " + column_name(index));
  return std::string(reinterpret_cast<const char*>(text), n);
}

Result<std::optional<std::string>> Statement::column_opt_text(int index) const {
  int type = column_type(index);
  if (type == SQLITE_NULL) return std::optional<std::string>();
  auto text = text_of_type(index, type);
  if (!text) return err(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<int64_t> Statement::column_int(int index) const {
  int type = column_type(index);
  if (type != SQLITE_INTEGER) return wrong_type(*this, index, type);
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::optional<int64_t>> Statement::column_opt_int(int index) const {
  if (column_type(index) == SQLITE_NULL) return std::optional<int64_t>();
  auto v = column_int(index);
  if (!v) return err(v.error());
  return std::optional<int64_t>(*v);
}

Result<std::vector<std::string>> query_plan(Connection& conn, std::string_view sql) {
  auto stmt = Statement::prepare(conn, "EXPLAIN QUERY PLAN " + std::string(sql));
  if (!stmt) return err(stmt.error());
  std::vector<std::string> lines;
  for (;;) {
    auto more = stmt->step();
    if (!more) return err(more.error());
    if (!*more) return lines;
    auto detail = stmt->column_text(3);
    if (!detail) return err(detail.error());
    lines.push_back(std::move(*detail));
  }
}

std::vector<std::string> statements_run(Connection& conn, const std::function<void()>& run) {
  std::vector<std::string> texts;
  auto on_statement = [](unsigned, void* ctx, void* stmt, void*) -> int {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    static_cast<std::vector<std::string>*>(ctx)->emplace_back(sql ? sql : "");
    return 0;
  };
  sqlite3_trace_v2(conn.raw(), SQLITE_TRACE_STMT, on_statement, &texts);
  run();
  sqlite3_trace_v2(conn.raw(), 0, nullptr, nullptr);
  return texts;
}

}  // namespace qt::db
