#include "db/wal_upkeep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "fixture.h"

namespace qt::db {
namespace {

using testing::TempDir;

constexpr std::uintmax_t kMiB = std::uintmax_t{1} << 20;

std::uintmax_t size_of(const std::filesystem::path& p) {
  std::error_code ec;
  auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : n;
}

// Grows the log to at least `at_least` bytes with writes that no automatic
// checkpoint copies back. Every write adds at least a page to the log, so a
// log that has not grown by then never will.
void fill_log(Connection& host, const std::filesystem::path& wal, const std::string& tag, std::uintmax_t at_least) {
  const std::string value(3000, 'x');
  const std::uintmax_t most_writes = at_least / 4096 + 100;
  for (std::uintmax_t i = 0; size_of(wal) < at_least; ++i) {
    ASSERT_LT(i, most_writes) << "the log stays at " << size_of(wal) << " bytes";
    ASSERT_TRUE(meta_put(host, tag + std::to_string(i % 50), value + std::to_string(i)));
  }
}

Result<int64_t> meta_count(Connection& conn) {
  auto stmt = Statement::prepare(conn, "SELECT count(*) FROM meta");
  if (!stmt) return err(stmt.error());
  if (auto row = stmt->step(); !row) return err(row.error());
  return stmt->column_int(0);
}

int busy_timeout(Connection& conn) {
  auto stmt = Statement::prepare(conn, "PRAGMA busy_timeout");
  if (!stmt || !stmt->step()) return -1;
  auto ms = stmt->column_int(0);
  return ms ? static_cast<int>(*ms) : -1;
}

// The desktop's store, opened before any host has switched the file to the
// log, and one host connection in write-ahead mode with no automatic
// checkpoints.
struct WalUpkeep : ::testing::Test {
  TempDir dir;
  std::filesystem::path path = dir.path() / STORE_FILE_NAME;
  std::shared_ptr<Db> desktop;
  Connection host;
  std::filesystem::path wal;

  void SetUp() override {
    auto opened = open_store(path);
    ASSERT_TRUE(opened) << opened.error();
    desktop = std::make_shared<Db>(std::move(*opened));
    auto h = open_store(path);
    ASSERT_TRUE(h) << h.error();
    host = std::move(*h);
    ASSERT_TRUE(host.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0"));
    auto g = desktop->lock();
    wal = *wal_path(g->conn());
  }
};

TEST_F(WalUpkeep, TruncatesALongLogAndWaitsOutAReadersSnapshot) {
  EXPECT_EQ(wal.filename(), std::string(STORE_FILE_NAME) + "-wal");
  EXPECT_EQ(trim_wal(path, wal), WalTrim::small);

  fill_log(host, wal, "a", kMiB + 65536);
  EXPECT_EQ(trim_wal(path, wal), WalTrim::trimmed);
  EXPECT_EQ(size_of(wal), 0u);

  // A reader inside a snapshot keeps it: the log stays until it is done.
  fill_log(host, wal, "b", kMiB + 65536);
  auto reader = open_store(path);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->exec("BEGIN"));
  const auto before = meta_count(*reader);
  ASSERT_TRUE(before);
  ASSERT_TRUE(meta_put(host, "late", "written after the snapshot"));
  const auto long_log = size_of(wal);
  EXPECT_EQ(trim_wal(path, wal), WalTrim::busy);
  EXPECT_EQ(*meta_count(*reader), *before) << "the snapshot is unchanged";
  EXPECT_GE(size_of(wal), long_log);
  ASSERT_TRUE(reader->exec("COMMIT"));
  EXPECT_EQ(trim_wal(path, wal), WalTrim::trimmed);
  EXPECT_EQ(size_of(wal), 0u);

  // Every write is in the file.
  auto g = desktop->lock();
  EXPECT_EQ(*meta_count(g->conn()), *before + 1);
  EXPECT_EQ(**meta_get(g->conn(), "late"), "written after the snapshot");
}

TEST_F(WalUpkeep, LimitIsOneMiB) {
  fill_log(host, wal, "a", kMiB - 128 * 1024);
  const auto within = size_of(wal);
  ASSERT_LE(within, kMiB);
  EXPECT_EQ(trim_wal(path, wal), WalTrim::small);
  EXPECT_EQ(size_of(wal), within) << "a log within the limit is left alone";
  fill_log(host, wal, "b", kMiB + 1);
  ASSERT_LT(size_of(wal), kMiB + 128 * 1024);
  EXPECT_EQ(trim_wal(path, wal), WalTrim::trimmed);
  EXPECT_EQ(size_of(wal), 0u);
}

TEST_F(WalUpkeep, TheThreadTrimsWithoutTheDesktopsLockOrItsBusyTimeout) {
  fill_log(host, wal, "a", kMiB + 65536);
  auto upkeep = start_wal_upkeep(desktop);
  ASSERT_TRUE(upkeep);
  {
    // Held for the whole look: the trim does not wait for it.
    auto g = desktop->lock();
    ASSERT_TRUE(g);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (size_of(wal) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(size_of(wal), 0u) << "the log was not trimmed while the desktop held its lock";
    // The desktop still waits out another connection's lock as long as
    // ever; a shorter wait fails its writes during a burst of hosts.
    EXPECT_EQ(busy_timeout(g->conn()), BUSY_TIMEOUT_MS);
  }
  // A poisoned lock does not stop the upkeep: hosts go on writing.
  desktop->poison();
  fill_log(host, wal, "b", kMiB + 65536);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (size_of(wal) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(size_of(wal), 0u);
}

// The threads of this process, as the kernel lists them.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Its owner ends the thread while the store is still open, with a long log
// it would go on trimming.
TEST_F(WalUpkeep, StoppingEndsTheThreadWhileTheStoreLives) {
  const auto before = thread_count();
  fill_log(host, wal, "a", kMiB + 65536);
  auto upkeep = start_wal_upkeep(desktop);
  ASSERT_TRUE(upkeep);
  EXPECT_EQ(thread_count(), before + 1);
  upkeep.reset();
  EXPECT_TRUE(wait_until([&] { return thread_count() == before; })) << "the upkeep thread goes on";
  EXPECT_TRUE(desktop->lock());
}

TEST(WalUpkeepStart, NoThreadForAStoreInMemoryOrNone) {
  auto opened = open_store(":memory:");
  ASSERT_TRUE(opened);
  EXPECT_FALSE(wal_path(*opened));
  EXPECT_FALSE(start_wal_upkeep(std::make_shared<Db>(std::move(*opened))));
  EXPECT_FALSE(start_wal_upkeep(nullptr));
}

}  // namespace
}  // namespace qt::db
