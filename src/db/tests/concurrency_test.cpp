#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "db/store.h"
#include "fixture.h"

namespace qt::db {
namespace {

using testing::TempDir;

// The host process's connection: the shared open, then write-ahead logging.
Result<Connection> open_host(const std::filesystem::path& path) {
  auto conn = open_store(path);
  if (!conn) return conn;
  if (auto s = conn->exec("PRAGMA journal_mode=WAL"); !s) return err(s.error());
  sqlite3_busy_timeout(conn->raw(), 5000);
  return conn;
}

TEST(TwoConnections, DesktopAndHostWriteAtOnce) {
  TempDir dir;
  auto path = dir.path() / STORE_FILE_NAME;

  // Both processes open the file at the same moment, each rebuilding the index.
  std::optional<Connection> desktop, host;
  std::string desktop_error, host_error;
  {
    std::thread a([&] {
      auto c = open_store(path);
      if (c) desktop = std::move(*c);
      else desktop_error = c.error();
    });
    std::thread b([&] {
      auto c = open_host(path);
      if (c) host = std::move(*c);
      else host_error = c.error();
    });
    a.join();
    b.join();
  }
  ASSERT_TRUE(desktop) << desktop_error;
  ASSERT_TRUE(host) << host_error;

  constexpr int kWrites = 100;
  std::vector<std::string> failures;
  std::mutex failures_mu;
  auto fail = [&](const std::string& what) {
    std::lock_guard lock(failures_mu);
    failures.push_back(what);
  };
  std::thread desktop_thread([&] {
    for (int i = 0; i < kWrites; ++i) {
      Entry e = testing::entry("e" + std::to_string(i));
      if (auto s = save(*desktop, e); !s) fail("save: " + s.error());
      if (auto s = meta_put(*desktop, "activity_current_app", std::to_string(i)); !s) fail("meta: " + s.error());
      if (auto v = meta_get(*desktop, "browser_tab"); !v) fail("read: " + v.error());
      if (auto s = cache_put(*desktop, "task", {{"t", "Task", ""}}); !s) fail("cache: " + s.error());
    }
  });
  std::thread host_thread([&] {
    for (int i = 0; i < kWrites; ++i) {
      if (auto s = meta_put(*host, "browser_tab", "{\"url\":\"u" + std::to_string(i) + "\"}"); !s)
        fail("tab: " + s.error());
      if (auto s = meta_put(*host, "browser_tabs", "[]"); !s) fail("tabs: " + s.error());
    }
  });
  desktop_thread.join();
  host_thread.join();
  EXPECT_TRUE(failures.empty()) << failures.front();

  auto tab = meta_get(*desktop, "browser_tab");
  ASSERT_TRUE(tab.ok());
  EXPECT_EQ(**tab, "{\"url\":\"u" + std::to_string(kWrites - 1) + "\"}");
  EXPECT_EQ(entries_outbox(*host, -1)->size(), static_cast<size_t>(kWrites));
}

}  // namespace
}  // namespace qt::db
