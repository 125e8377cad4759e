#pragma once
// The local store: opening the file, the shared handle of the desktop process
// and every operation the program runs on it. Operations take the open
// connection and leave locking to their caller (the Db guard in the desktop
// process; the host owns its connection). Failures answer SQLite's message.
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/data_dir.h"
#include "db/records.h"
#include "db/sqlite.h"
#include "platform/result.h"

namespace qt::db {

// Every table and index but idx_local_running, run at every open.
extern const char* const SCHEMA;
// Indexes beside the schema that keep the running, last-ended and activity
// reads off full scans; created at every open after the column migrations.
extern const char* const LOOKUP_INDEXES;
// The batch that re-creates idx_local_running at every open.
extern const char* const RUNNING_INDEX_BATCH;

inline constexpr const char* STORE_UNAVAILABLE = "The local store is unavailable.";
// How long a connection waits for a lock another one holds.
inline constexpr int BUSY_TIMEOUT_MS = 5000;

// Creates missing parent folders, opens (or creates) the file, runs SCHEMA,
// the column migrations, LOOKUP_INDEXES and the running-index rebuild. Sets no journal mode.
// The host process, which only writes meta values, leaves LOOKUP_INDEXES
// (`lookup_indexes` false) to the desktop's next open, so its start costs
// no more than before they existed.
Result<Connection> open_store(const std::filesystem::path& path, bool lookup_indexes = true);

// The desktop process's one connection behind a mutex with a poison flag.
class Db {
 public:
  explicit Db(Connection conn) : conn_(std::move(conn)) {}
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Holds the lock. A guard released while an exception unwinds the stack
  // (its holder failed while holding it) poisons the Db for the rest of the run.
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) noexcept = default;
    ~Guard();

    Connection& conn() { return db_->conn_; }
    Connection& operator*() { return db_->conn_; }
    Connection* operator->() { return &db_->conn_; }
    sqlite3* raw() { return db_->conn_.raw(); }

   private:
    friend class Db;
    Guard(Db* db, std::unique_lock<std::mutex> lock)
        : db_(db), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    Db* db_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // Waits for the lock; "The local store is unavailable." when poisoned.
  Result<Guard> lock();
  void poison() { poisoned_ = true; }
  bool poisoned() const { return poisoned_; }

 private:
  Connection conn_;
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
};

// ---- meta values and settings ----

Result<std::optional<std::string>> meta_get(Connection& conn, std::string_view key);
Status meta_put(Connection& conn, std::string_view key, std::string_view value);
// "setting:" followed by the name, unchanged.
std::string setting_key(std::string_view name);

// ---- entries ----

extern const char* const ENTRY_COLUMNS;

// One bound value of a select_entries tail.
struct Param {
  Param(int64_t v) : is_int(true), i(v) {}
  Param(int v) : is_int(true), i(v) {}
  Param(std::string_view v) : text(v) {}
  Param(const char* v) : text(v) {}
  Param(const std::string& v) : text(v) {}
  bool is_int = false;
  int64_t i = 0;
  std::string text;
};

Result<Entry> read_entry_row(const Statement& row);
// "SELECT <ENTRY_COLUMNS> FROM entries <tail>" with positional parameters.
Result<std::vector<Entry>> select_entries(Connection& conn, std::string_view tail,
                                          const std::vector<Param>& params = {});

Result<std::vector<Entry>> entries_outbox(Connection& conn, int64_t limit);
Result<std::vector<Entry>> entries_conflicted(Connection& conn);
Result<std::vector<Entry>> entries_running(Connection& conn);
Result<std::optional<Entry>> entry_running(Connection& conn);
Result<std::vector<Entry>> entries_for_day(Connection& conn, std::string_view spent_on);
Result<std::optional<Entry>> entry_last_ended(Connection& conn);

// The local save: marks the row dirty, clears its refusal, bumps its rev.
Status save(Connection& conn, const Entry& entry);
// The acknowledgement; takes the Db lock itself.
Status mark_synced(Db& db, std::string_view id, std::string_view server_id, int64_t updated_at,
                   int64_t rev);
// The same statement on a connection whose lock the caller holds.
Status mark_synced(Connection& conn, std::string_view id, std::string_view server_id,
                   int64_t updated_at, int64_t rev);
// The refusal mark. With a rev, a row saved again since that rev keeps its
// newer edit in the outbox and is left unchanged.
Status entry_conflict(Connection& conn, std::string_view id, std::string_view message,
                      std::optional<int64_t> rev = std::nullopt);
// The server copy: false (the copy not written) when the local row is dirty.
// A deletion made on the service never deletes a row holding a change the
// service has not taken (dirty or refused): that row stays a refused change
// without its server id, under its own refusal text or the deletion's
// `conflict`. A deletion of a service entry other than the row's own is
// passed over. The caller holds the lock across the whole call.
Result<bool> entry_apply_server(Connection& conn, const Entry& entry);

// ---- picker cache, tracking rules, learned picks ----

Status cache_put(Connection& conn, std::string_view kind, const std::vector<CacheRow>& rows);
Result<std::vector<CacheRow>> cache_get(Connection& conn, std::string_view kind);
Result<std::vector<TrackerRule>> tracker_rules(Connection& conn);
Status tracker_rule_save(Connection& conn, const TrackerRule& rule);
Status tracker_rule_delete(Connection& conn, std::string_view id);
Result<std::optional<LearnedPick>> activity_learned(Connection& conn, std::string_view app_key);
Status activity_learn_put(Connection& conn, const LearnedPick& pick);

Result<CacheRow> next_cache_row(const Statement& row);
Result<TrackerRule> next_tracker_rule_row(const Statement& row);

// ---- activity, excluded applications, screenshots ----

// The key always in the excluded set, never stored.
inline constexpr const char* LOGIN_WINDOW_KEY = "com.apple.loginwindow";

// Inserts a block (its id unused) and answers the new row id.
Result<int64_t> insert_activity_block(Connection& conn, const ActivityRow& block);
// Updates end, title, url and counts of the row `block.id`; a missing row is fine.
Status update_activity_block(Connection& conn, const ActivityRow& block);
Result<std::unordered_set<std::string>> blocked_app_keys(Connection& conn);
Status insert_screenshot(Connection& conn, const ScreenshotRow& shot);
// from <= taken_at < to, oldest first.
Result<std::vector<ScreenshotRow>> screenshots_in_range(Connection& conn, int64_t from, int64_t to);
// Deletes the rows taken before `cutoff` and answers their paths; removes no file.
Result<std::vector<std::string>> remove_screenshots_before(Connection& conn, int64_t cutoff);
// Blocks overlapping the open interval (from, to), by start.
Result<std::vector<ActivityRow>> activity_for_range(Connection& conn, int64_t from, int64_t to);
Result<std::vector<AppListRow>> activity_app_list(Connection& conn);
// Excluding deletes the application's blocks, screenshot rows and learned
// pick and answers the screenshot paths; including again answers none.
Result<std::vector<std::string>> activity_block_app(Connection& conn, std::string_view app_key,
                                                    std::string_view app, bool blocked);
Status activity_clear_all(Connection& conn);

Result<ActivityRow> next_activity_row(const Statement& row);
Result<AppListRow> next_app_list_row(const Statement& row);
Result<ScreenshotRow> next_screenshot_row(const Statement& row);
Result<std::string> next_screenshot_path(const Statement& row);

}  // namespace qt::db
