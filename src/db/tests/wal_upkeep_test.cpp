#include "db/wal_upkeep.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fixture.h"

namespace qt::db {
namespace {

using testing::TempDir;

std::uintmax_t size_of(const std::filesystem::path& p) {
  std::error_code ec;
  auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : n;
}

// Grows the log past the limit with writes that no automatic checkpoint
// copies back.
void fill_log(Connection& host, const std::filesystem::path& wal, const std::string& tag) {
  const std::string value(3000, 'x');
  for (int i = 0; size_of(wal) <= WAL_LIMIT_BYTES + 65536; ++i)
    ASSERT_TRUE(meta_put(host, tag + std::to_string(i % 50), value + std::to_string(i)));
}

Result<int64_t> meta_count(Connection& conn) {
  auto stmt = Statement::prepare(conn, "SELECT count(*) FROM meta");
  if (!stmt) return err(stmt.error());
  if (auto row = stmt->step(); !row) return err(row.error());
  return stmt->column_int(0);
}

TEST(WalUpkeep, TruncatesALongLogAndWaitsOutAReadersSnapshot) {
  TempDir dir;
  const auto path = dir.path() / STORE_FILE_NAME;
  // The desktop opens the store before any host has switched it to the log.
  auto opened = open_store(path);
  ASSERT_TRUE(opened) << opened.error();
  Db desktop(std::move(*opened));
  auto host = open_store(path);
  ASSERT_TRUE(host) << host.error();
  ASSERT_TRUE(host->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0"));
  const auto wal = [&] {
    auto g = desktop.lock();
    return *wal_path(g->conn());
  }();
  EXPECT_EQ(wal.filename(), std::string(STORE_FILE_NAME) + "-wal");
  EXPECT_EQ(trim_wal(desktop, wal), WalTrim::small);

  // A connection that has not read since the switch still finds the log.
  fill_log(*host, wal, "a");
  EXPECT_EQ(trim_wal(desktop, wal), WalTrim::trimmed);
  EXPECT_EQ(size_of(wal), 0u);

  // A reader inside a snapshot keeps it: the log stays until it is done.
  fill_log(*host, wal, "b");
  auto reader = open_store(path);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->exec("BEGIN"));
  const auto before = meta_count(*reader);
  ASSERT_TRUE(before);
  ASSERT_TRUE(meta_put(*host, "late", "written after the snapshot"));
  const auto long_log = size_of(wal);
  EXPECT_EQ(trim_wal(desktop, wal), WalTrim::busy);
  EXPECT_EQ(*meta_count(*reader), *before) << "the snapshot is unchanged";
  EXPECT_GE(size_of(wal), long_log);
  ASSERT_TRUE(reader->exec("COMMIT"));
  EXPECT_EQ(trim_wal(desktop, wal), WalTrim::trimmed);
  EXPECT_EQ(size_of(wal), 0u);

  // Every write is in the file.
  auto g = desktop.lock();
  EXPECT_EQ(*meta_count(g->conn()), *before + 1);
  EXPECT_EQ(**meta_get(g->conn(), "late"), "written after the snapshot");
}

TEST(WalUpkeep, NoLogForAStoreInMemory) {
  auto opened = open_store(":memory:");
  ASSERT_TRUE(opened);
  EXPECT_FALSE(wal_path(*opened));
  start_wal_upkeep(std::make_shared<Db>(std::move(*opened)));  // starts nothing
}

}  // namespace
}  // namespace qt::db
