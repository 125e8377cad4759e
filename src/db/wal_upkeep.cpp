#include "db/wal_upkeep.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

namespace qt::db {

namespace {

using namespace std::chrono_literals;

// How long one checkpoint may wait for another connection's writer or reader,
// and for how long a busy one is tried again within a look: while hosts keep
// writing, each of their commits runs an automatic checkpoint, and a second
// checkpoint meanwhile is refused at once. Hosts wait out their own busy
// timeout while this one runs, so they lose no write.
constexpr int kCheckpointWaitMs = 100;
constexpr auto kLookBudget = 250ms;
constexpr auto kRetryPause = 5ms;
constexpr auto kLookInterval = 1s;

}  // namespace

std::optional<std::filesystem::path> wal_path(Connection& conn) {
  const char* db_file = sqlite3_db_filename(conn.raw(), "main");
  if (!db_file || !*db_file) return std::nullopt;
  const char* wal = sqlite3_filename_wal(db_file);
  if (!wal || !*wal) return std::nullopt;
  return std::filesystem::path(wal);
}

WalTrim trim_wal(Db& db, const std::filesystem::path& wal) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(wal, ec);
  if (ec || size <= WAL_LIMIT_BYTES) return WalTrim::small;

  const auto deadline = std::chrono::steady_clock::now() + kLookBudget;
  for (bool first = true;; first = false) {
    if (!first) {
      if (std::chrono::steady_clock::now() >= deadline) return WalTrim::busy;
      std::this_thread::sleep_for(kRetryPause);
    }
    // The lock is taken afresh for each try, so the desktop's own commands
    // go on in between.
    auto guard = db.lock();
    if (!guard) return WalTrim::failed;
    sqlite3* raw = guard->raw();
    sqlite3_busy_timeout(raw, kCheckpointWaitMs);
    // A read first: a connection that has not read since a host switched the
    // file to write-ahead logging does not know of the log yet, and its
    // checkpoint would do nothing.
    auto read = guard->conn().exec("PRAGMA schema_version");
    int rc = read ? sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr)
                  : sqlite3_extended_errcode(raw);
    sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);
    if (rc == SQLITE_OK) return WalTrim::trimmed;
    // Another checkpoint under way, a writer or a reader past the wait.
    if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) return WalTrim::failed;
  }
}

void start_wal_upkeep(const std::shared_ptr<Db>& db) {
  if (!db) return;
  std::optional<std::filesystem::path> wal;
  {
    auto guard = db->lock();
    if (!guard) return;
    wal = wal_path(guard->conn());
  }
  if (!wal) return;
  try {
    std::thread([weak = std::weak_ptr<Db>(db), wal = *wal] {
      for (;;) {
        std::this_thread::sleep_for(kLookInterval);
        auto held = weak.lock();
        if (!held) return;
        (void)trim_wal(*held, wal);
      }
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "could not start the store's log upkeep: %s\n", e.what());
  }
}

}  // namespace qt::db
