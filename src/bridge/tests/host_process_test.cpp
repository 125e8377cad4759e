// The host as the browser runs it: a process of its own, frames on standard
// input, answers on standard output, the tab in the shared store file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bridge/frames.h"
#include "bridge/manifests.h"
#include "db/store.h"
#include "db/wal_upkeep.h"
#include "process.h"
#include "temp_dir.h"

namespace qt::bridge {
namespace {

namespace fs = std::filesystem;

const std::string kPong = frame(R"({"app":"quorvia-time","ok":true})");
const std::string kOk = frame(R"({"ok":true})");
const std::string kNotOk = frame(R"({"ok":false})");

std::vector<std::string> programs() {
  std::vector<std::string> out{BRIDGE_TEST_HOST};
#ifdef BRIDGE_PROGRAM
  out.push_back(BRIDGE_PROGRAM);
#endif
  return out;
}

// The "at" member of a stored value, -1 when there is none.
long long at_of(const std::string& text) {
  const auto pos = text.find("\"at\":");
  return pos == std::string::npos ? -1 : std::stoll(text.substr(pos + 5));
}

std::string sql_text(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

struct BridgeHostProcess : ::testing::TestWithParam<std::string> {
  TempDir tmp;
  std::vector<std::string> env;
  std::string store;

  void SetUp() override {
    env = {"HOME=" + (tmp / "home"), "XDG_DATA_HOME=" + (tmp / "data"), "PATH=/usr/bin:/bin"};
    store = tmp / "data/ai.norvix.quorvia.time/time.sqlite";
  }
  ProcessResult run(const std::string& input, std::vector<std::string> args = {"--nm-host"}) {
    auto r = run_process(GetParam(), args, env, input);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.err, "") << "the host writes nothing to standard error";
    return r;
  }
  std::string meta(const std::string& key) {
    return sql_text(store, "SELECT value FROM meta WHERE key = '" + key + "'");
  }
};

TEST_P(BridgeHostProcess, EmptyInputEndsAtOnceWithoutAStore) {
  auto r = run("");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  auto p = run(frame(R"({"type":"ping"})"));
  EXPECT_EQ(p.code, 0);
  EXPECT_EQ(p.out, kPong);
  EXPECT_FALSE(fs::exists(tmp / "data")) << "ping opens no store";
}

TEST_P(BridgeHostProcess, TabAndTabsAreStoredAndAnswered) {
  const std::string origin = chrome_allowed_origins()[1];
  auto r = run(frame(R"({"type":"ping"})") +
                   frame(R"({"type":"tab","browser":"edge","url":"https://a.example/","title":"A"})") +
                   frame(R"({"type":"tabs","browser":"edge","tabs":[{"title":"A","origin":"https://a.example"}]})"),
               {origin, "--parent-window=0"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kPong + kOk + kOk);
  // The folder the host made and its store are the user's alone.
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(fs::path(store).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(store).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string tab = meta("browser_tab"), tabs = meta("browser_tabs");
  const long long at = at_of(tab);
  EXPECT_LE(std::llabs(now - at), 5);
  EXPECT_EQ(tab, R"({"app_key":"microsoft-edge","at":)" + std::to_string(at) + R"(,"title":"A","url":"https://a.example/"})");
  EXPECT_EQ(tabs, R"({"app_key":"microsoft-edge","at":)" + std::to_string(at_of(tabs)) +
                      R"(,"tabs":[{"origin":"https://a.example","title":"A"}]})");
  EXPECT_EQ(sql_text(store, "PRAGMA journal_mode"), "wal");
}

TEST_P(BridgeHostProcess, BadLengthEndsWithOneAndReadsNoFurther) {
  const std::string ping = frame(R"({"type":"ping"})");
  for (std::uint32_t bad : {0u, 65537u, 0xFFFFFFFFu}) {
    std::string prefix(4, '\0');
    std::memcpy(prefix.data(), &bad, 4);
    auto r = run(ping + prefix + ping);
    EXPECT_EQ(r.code, 1) << bad;
    EXPECT_EQ(r.out, kPong) << bad;
  }
  auto cut = run(ping + frame(R"({"type":"ping"})").substr(0, 9));
  EXPECT_EQ(cut.code, 0);
  EXPECT_EQ(cut.out, kPong);
}

TEST_P(BridgeHostProcess, NoUsableDataFolder) {
  std::ofstream(tmp / "file") << "x";
  const std::vector<std::vector<std::string>> envs = {
      {"PATH=/usr/bin:/bin"},                                // no home at all
      {"HOME=", "XDG_DATA_HOME=relative", "PATH=/bin"},      // neither names a folder
      {"HOME=" + (tmp / "home"), "XDG_DATA_HOME=" + (tmp / "file")},  // cannot be made
  };
  const std::string tab = frame(R"({"type":"tab","url":"u"})");
  for (const auto& e : envs) {
    env = e;
    auto r = run(tab + frame(R"({"type":"ping"})") + frame(R"({"type":"tabs"})"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, kNotOk + kPong + kNotOk) << e[0];
  }
}

TEST_P(BridgeHostProcess, ForeignCallerIsRefusedBeforeReading) {
  const std::string ping = frame(R"({"type":"ping"})");
  auto r = run(ping, {"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  const std::string manifest = tmp / "home/.mozilla/native-messaging-hosts/ai.norvix.quorvia_time.json";
  auto other = run(ping, {manifest, "someone-else@addons.example"});
  EXPECT_EQ(other.code, 1);
  EXPECT_EQ(other.out, "");
  auto ours = run(ping, {manifest, std::string(firefox_extension_id())});
  EXPECT_EQ(ours.code, 0);
  EXPECT_EQ(ours.out, kPong);
}

TEST_P(BridgeHostProcess, WritesBesideTheDesktopConnection) {
  fs::create_directories(fs::path(store).parent_path());
  auto conn = db::open_store(store);
  ASSERT_TRUE(conn) << conn.error();
  db::Db desktop(std::move(*conn));

  std::atomic<bool> stop{false};
  std::atomic<int> desktop_writes{0}, desktop_failures{0};
  std::thread writer([&] {
    while (!stop) {
      {
        auto g = desktop.lock();
        sqlite3_busy_timeout(g->raw(), 5000);
        if (db::meta_put(g->conn(), "setting:probe", std::to_string(desktop_writes.load())))
          ++desktop_writes;
        else
          ++desktop_failures;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::string input;
  for (int i = 0; i < 50; ++i)
    input += frame(R"({"type":"tab","browser":"firefox","url":"https://a.example/)" + std::to_string(i) + "\"}");
  auto r = run(input);
  stop = true;
  writer.join();
  EXPECT_EQ(r.code, 0);
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += kOk;
  EXPECT_EQ(r.out, expected);
  EXPECT_GT(desktop_writes.load(), 0);
  EXPECT_EQ(desktop_failures.load(), 0);
  EXPECT_NE(meta("browser_tab").find("https://a.example/49"), std::string::npos);
}

TEST_P(BridgeHostProcess, StoreLockedPastTheBusyTimeout) {
  // Create the store in WAL mode with a first tab, then hold its write lock.
  ASSERT_EQ(run(frame(R"({"type":"tab","url":"first"})")).out, kOk);
  auto conn = db::open_store(store);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("BEGIN IMMEDIATE"));

  const auto start = std::chrono::steady_clock::now();
  auto r = run(frame(R"({"type":"tab","url":"second"})") + frame(R"({"type":"ping"})"));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.out, kNotOk + kPong);
  EXPECT_GE(waited, std::chrono::milliseconds(4500)) << "the host waits for the lock first";
  ASSERT_TRUE(conn->exec("ROLLBACK"));
  EXPECT_NE(meta("browser_tab").find("\"url\":\"first\""), std::string::npos);

  // A lock released within the timeout only delays the write.
  ASSERT_TRUE(conn->exec("BEGIN IMMEDIATE"));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    (void)conn->exec("COMMIT");
  });
  auto later = run(frame(R"({"type":"tab","url":"third"})"));
  release.join();
  EXPECT_EQ(later.out, kOk);
  EXPECT_NE(meta("browser_tab").find("\"url\":\"third\""), std::string::npos);
}

TEST(RunProcess, KillsAProgramPastItsDeadline) {
  const auto start = std::chrono::steady_clock::now();
  auto r = run_process("/bin/sleep", {"30"}, {}, "", std::chrono::milliseconds(200));
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.code, 128 + SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  auto quick = run_process("/bin/echo", {"hi"}, {}, "");
  EXPECT_FALSE(quick.timed_out);
  EXPECT_EQ(quick.out, "hi\n");
}

// A burst of hosts (20 at once, each writing tabs as fast as it can) beside
// the desktop's connection, held as the program holds it: behind Db, read and
// written now and then, with the program's log upkeep.
TEST(HostBurst, LogComesBackUnderFourMiB) {
  constexpr std::uintmax_t kFourMiB = 4u << 20;
  const std::string program = programs().back();
  TempDir tmp;
  const std::vector<std::string> env = {"HOME=" + (tmp / "home"), "XDG_DATA_HOME=" + (tmp / "data"),
                                        "PATH=/usr/bin:/bin"};
  const std::string store = tmp / "data/ai.norvix.quorvia.time/time.sqlite";
  const std::string wal = store + "-wal";
  // The store as an earlier host run leaves it: made and in WAL mode.
  ASSERT_EQ(run_process(program, {"--nm-host"}, env, frame(R"({"type":"tab","url":"first"})")).out, kOk);
  auto opened = db::open_store(store);
  ASSERT_TRUE(opened) << opened.error();
  auto desktop = std::make_shared<db::Db>(std::move(*opened));
  auto wal_size = [&] {
    std::error_code ec;
    auto n = fs::file_size(wal, ec);
    return ec ? std::uintmax_t{0} : n;
  };

  std::atomic<bool> stop{false};
  std::atomic<int> runs{0}, bad_runs{0}, desktop_failures{0};
  std::string chunk, answers;
  for (int i = 0; i < 100; ++i) {
    chunk += frame(R"({"type":"tab","browser":"firefox","url":"https://a.example/)" + std::to_string(i) + "\"}");
    answers += kOk;
  }
  std::vector<std::thread> hosts;
  for (int h = 0; h < 20; ++h)
    hosts.emplace_back([&] {
      while (!stop) {
        auto r = run_process(program, {"--nm-host"}, env, chunk);
        ++runs;
        if (r.timed_out || r.code != 0 || r.out != answers) ++bad_runs;
      }
    });
  // One desktop thread uses the store as the commands do, a read and a write
  // under one hold. Nothing else here takes the lock, so the longest time it
  // waits for the lock is the longest the upkeep keeps it.
  std::atomic<long long> longest_wait_us{0};
  std::string first_failure;
  std::thread desktop_user([&] {
    for (int i = 0; !stop; ++i) {
      {
        const auto asked = std::chrono::steady_clock::now();
        auto g = desktop->lock();
        const long long waited = std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - asked).count();
        if (waited > longest_wait_us) longest_wait_us = waited;
        std::string failure;
        if (!g) failure = g.error();
        else if (auto tab = db::meta_get(g->conn(), "browser_tab"); !tab) failure = tab.error();
        else if (auto put = db::meta_put(g->conn(), "setting:probe", std::to_string(i)); !put) failure = put.error();
        if (!failure.empty() && desktop_failures++ == 0) first_failure = failure;
      }
      // Back well within any hold worth noting.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto wait_until = [](std::chrono::seconds limit, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };

  // Without the upkeep the overlapping hosts grow the log past the limit.
  const bool grew = wait_until(std::chrono::seconds(20), [&] { return wal_size() > kFourMiB; });
  const auto grown = wal_size();
  // The desktop's upkeep, started while the burst goes on for three seconds more.
  auto upkeep = db::start_wal_upkeep(desktop);
  EXPECT_TRUE(upkeep);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  for (auto& t : hosts) t.join();
  desktop_user.join();
  const auto after_burst = wal_size();
  const bool small = wait_until(std::chrono::seconds(10), [&] { return wal_size() < kFourMiB; });

  EXPECT_TRUE(grew) << "the burst never grew the log past 4 MiB: " << grown;
  EXPECT_TRUE(small) << "the log stays at " << wal_size() << " bytes (" << after_burst
                     << " when the burst ended)";
  EXPECT_GT(runs.load(), 20);
  EXPECT_EQ(bad_runs.load(), 0) << "every host write succeeds beside the checkpoints";
  EXPECT_EQ(desktop_failures.load(), 0) << first_failure;
  EXPECT_LT(longest_wait_us.load(), 10'000) << "the desktop waited that long (us) for its store";
  std::printf("longest wait for the desktop's store lock during the burst: %lld us\n", longest_wait_us.load());
  auto g = desktop->lock();
  ASSERT_TRUE(g);
  auto tab = db::meta_get(g->conn(), "browser_tab");
  ASSERT_TRUE(tab && *tab);
  EXPECT_NE((*tab)->find("https://a.example/99"), std::string::npos);
  EXPECT_EQ(sql_text(store, "PRAGMA integrity_check"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Programs, BridgeHostProcess, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return fs::path(info.param).filename().string() == "quorvia-time"
                                                           ? std::string("Program")
                                                           : std::string("TestHost"); });

}  // namespace
}  // namespace qt::bridge
