#pragma once
// Keeps the store's write-ahead log small while browser hosts write to it.
//
// Each host is a process of its own with its own connection. While several
// overlap, some connection always reads a snapshot that reaches into the log,
// so SQLite's automatic (passive) checkpoints copy pages back but can never
// start the log over, and the log grows for as long as the writes go on.
// Neither do they ever shorten the file: it keeps its largest size after the
// writes have stopped. The desktop therefore looks at the log's size once a
// second and, past WAL_LIMIT_BYTES, checkpoints it and truncates it on a
// connection of its own, so the Db lock is never held for it and the
// desktop's connection is left as it is. Nothing written changes; the pages
// only move into the file.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "db/store.h"

namespace qt::db {

// Above this size the log is checkpointed and truncated (SQLite's own
// automatic checkpoint only starts at some 4 MB).
inline constexpr std::uintmax_t WAL_LIMIT_BYTES = 1u << 20;

// The path of the connection's write-ahead log ("time.sqlite-wal"); nothing
// for a store in memory.
std::optional<std::filesystem::path> wal_path(Connection& conn);

enum class WalTrim {
  small,    // no log, or one within the limit: the store was not touched
  trimmed,  // checkpointed and truncated to nothing
  busy,     // other connections kept it in use for the whole look; try again later
  failed,   // the store could not be opened or answered an error
};

// One look: stats the log; past the limit, opens the store file (never
// creating it) and runs TRUNCATE checkpoints that do not wait for any lock:
// a try that finds another connection's writer or a reader in the log gives
// way at once (a snapshot a reader holds is never cut short), and the pause
// before the next try holds no lock at all.
WalTrim trim_wal(const std::filesystem::path& store, const std::filesystem::path& wal);

// The desktop's upkeep: a thread that runs trim_wal once a second until its
// owner stops it (or the Db is gone). Stopping waits for the thread to end,
// so nothing of it touches the store's folder afterwards.
class WalUpkeep {
 public:
  WalUpkeep(std::filesystem::path store, std::filesystem::path wal, std::weak_ptr<Db> db);
  ~WalUpkeep();
  WalUpkeep(const WalUpkeep&) = delete;
  WalUpkeep& operator=(const WalUpkeep&) = delete;
  // Ends the thread and joins it: at once between looks, else once the look
  // under way is done. Later calls do nothing.
  void stop();

 private:
  void run(std::filesystem::path store, std::filesystem::path wal, std::weak_ptr<Db> db);

  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// Starts the upkeep for the Db's file and returns its owner; null for a store
// in memory, and for a thread that cannot start (reported on standard error;
// the program goes on without it).
std::unique_ptr<WalUpkeep> start_wal_upkeep(const std::shared_ptr<Db>& db);

}  // namespace qt::db
