#include "db/wal_upkeep.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

namespace qt::db {

namespace {

using namespace std::chrono_literals;

// While hosts keep writing, each of their commits holds the writer lock for a
// moment and readers come and go, so a try that gives way at once is tried
// again within a look. Hosts wait out their own busy timeout while a try
// copies pages, so they lose no write.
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

WalTrim trim_wal(const std::filesystem::path& store, const std::filesystem::path& wal) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(wal, ec);
  if (ec || size <= WAL_LIMIT_BYTES) return WalTrim::small;

  // A connection of its own: the checkpoint never waits behind the Db lock's
  // holders nor holds them up, and the desktop connection's busy timeout is
  // never touched. A new connection has no busy handler, so every lock it
  // cannot have at once is answered with SQLITE_BUSY.
  sqlite3* raw = nullptr;
  const int rc_open = sqlite3_open_v2(store.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX |
                                                               SQLITE_OPEN_EXRESCODE, nullptr);
  Connection conn(raw);
  if (rc_open != SQLITE_OK) return WalTrim::failed;

  const auto deadline = std::chrono::steady_clock::now() + kLookBudget;
  for (bool first = true;; first = false) {
    if (!first) {
      if (std::chrono::steady_clock::now() >= deadline) return WalTrim::busy;
      std::this_thread::sleep_for(kRetryPause);
    }
    // A read first: only a connection that has read knows the file is in
    // write-ahead mode; a checkpoint before that does nothing.
    auto read = conn.exec("PRAGMA schema_version");
    const int rc = read ? sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr)
                        : sqlite3_extended_errcode(raw);
    if (rc == SQLITE_OK) return WalTrim::trimmed;
    // Another checkpoint under way, a writer, or a reader still in the log.
    if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) return WalTrim::failed;
  }
}

WalUpkeep::WalUpkeep(std::filesystem::path store, std::filesystem::path wal, std::weak_ptr<Db> db)
    : thread_(&WalUpkeep::run, this, std::move(store), std::move(wal), std::move(db)) {}

WalUpkeep::~WalUpkeep() { stop(); }

void WalUpkeep::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WalUpkeep::run(std::filesystem::path store, std::filesystem::path wal, std::weak_ptr<Db> db) {
  for (;;) {
    {
      std::unique_lock lock(mu_);
      if (wake_.wait_for(lock, kLookInterval, [this] { return stopping_; })) return;
    }
    if (db.expired()) return;
    (void)trim_wal(store, wal);
  }
}

std::unique_ptr<WalUpkeep> start_wal_upkeep(const std::shared_ptr<Db>& db) {
  if (!db) return nullptr;
  std::string store;
  std::optional<std::filesystem::path> wal;
  {
    auto guard = db->lock();
    if (!guard) return nullptr;
    const char* file = sqlite3_db_filename(guard->raw(), "main");
    if (file) store = file;
    wal = wal_path(guard->conn());
  }
  if (store.empty() || !wal) return nullptr;
  try {
    return std::make_unique<WalUpkeep>(std::filesystem::path(store), *wal, std::weak_ptr<Db>(db));
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "could not start the store's log upkeep: %s\n", e.what());
    return nullptr;
  }
}

}  // namespace qt::db
