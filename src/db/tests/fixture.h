#pragma once
// A real store file in a fresh temporary folder, removed afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/store.h"
#include "platform/testing/temp_dir.h"

namespace qt::db::testing {

using qt::testing::TempDir;

// A finished entry of user "u" on 2026-01-05 for project "p".
inline Entry entry(std::string id) {
  Entry e;
  e.id = std::move(id);
  e.user_id = "u";
  e.project_id = "p";
  e.spent_on = "2026-01-05";
  return e;
}

// A running entry started at `started_at`.
inline Entry running(std::string id, int64_t started_at, int64_t parallel = 0) {
  Entry e = entry(std::move(id));
  e.started_at = started_at;
  e.parallel = parallel;
  return e;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_store(file());
    ASSERT_TRUE(opened.ok()) << opened.error();
    conn = std::move(*opened);
  }
  std::filesystem::path file() const { return dir.path() / "data" / STORE_FILE_NAME; }

  // Runs a statement that gives one integer (counts in checks).
  int64_t scalar(const char* sql) {
    auto stmt = Statement::prepare(conn, sql);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    if (!stmt) return -1;
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && *row);
    return sqlite3_column_int64(stmt->raw(), 0);
  }

  TempDir dir;
  Connection conn;
};

}  // namespace qt::db::testing
