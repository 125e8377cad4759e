#include "db/store.h"

#include <system_error>

#include "platform/os_error.h"

namespace qt::db {

const char* const SCHEMA = R"SQL(
CREATE TABLE IF NOT EXISTS entries (
  id          TEXT PRIMARY KEY,
  server_id   TEXT,
  user_id     TEXT NOT NULL DEFAULT '',
  project_id  TEXT NOT NULL,
  activity_id TEXT,
  task_id     TEXT,
  ticket_id   TEXT,
  spent_on    TEXT NOT NULL,
  seconds     INTEGER NOT NULL DEFAULT 0,
  notes       TEXT NOT NULL DEFAULT '',
  billable    INTEGER NOT NULL DEFAULT 1,
  started_at  INTEGER,
  ended_at    INTEGER,
  parallel    INTEGER NOT NULL DEFAULT 0,
  locked      INTEGER NOT NULL DEFAULT 0,
  dirty       INTEGER NOT NULL DEFAULT 1,
  conflict    TEXT,
  updated_at  INTEGER NOT NULL DEFAULT 0,
  deleted     INTEGER NOT NULL DEFAULT 0,
  rev         INTEGER NOT NULL DEFAULT 0,
  CHECK (task_id IS NULL OR ticket_id IS NULL),
  CHECK (started_at IS NOT NULL OR ended_at IS NULL)
);
CREATE INDEX IF NOT EXISTS idx_local_day ON entries (spent_on) WHERE deleted = 0;
CREATE INDEX IF NOT EXISTS idx_local_outbox ON entries (id) WHERE dirty = 1;
CREATE INDEX IF NOT EXISTS idx_local_conflict ON entries (id) WHERE conflict IS NOT NULL;
CREATE TABLE IF NOT EXISTS cache (
  kind  TEXT NOT NULL,
  id    TEXT NOT NULL,
  label TEXT NOT NULL,
  sub   TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (kind, id)
);
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS activity (
  id         INTEGER PRIMARY KEY,
  app_key    TEXT NOT NULL,
  app        TEXT NOT NULL,
  title      TEXT NOT NULL DEFAULT '',
  url        TEXT NOT NULL DEFAULT '',
  keys       INTEGER NOT NULL DEFAULT 0,
  clicks     INTEGER NOT NULL DEFAULT 0,
  started_at INTEGER NOT NULL,
  ended_at   INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_activity_span ON activity (started_at);
CREATE TABLE IF NOT EXISTS screenshots (
  id       INTEGER PRIMARY KEY,
  taken_at INTEGER NOT NULL,
  path     TEXT NOT NULL,
  app_key  TEXT NOT NULL DEFAULT '',
  app      TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_screenshots_taken ON screenshots (taken_at);
CREATE TABLE IF NOT EXISTS activity_blocked (
  app_key TEXT PRIMARY KEY,
  app     TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS tracker_rules (
  id           TEXT PRIMARY KEY,
  term         TEXT NOT NULL,
  match_mode   TEXT NOT NULL DEFAULT 'phrase',
  project_id   TEXT NOT NULL,
  activity_id  TEXT,
  task_id      TEXT,
  ticket_id    TEXT,
  description  TEXT NOT NULL DEFAULT '',
  when_running INTEGER NOT NULL DEFAULT 0,
  auto_start   INTEGER NOT NULL DEFAULT 1,
  enabled      INTEGER NOT NULL DEFAULT 1,
  position     INTEGER NOT NULL DEFAULT 0,
  CHECK (match_mode IN ('phrase', 'words')),
  CHECK (task_id IS NULL OR ticket_id IS NULL)
);
CREATE TABLE IF NOT EXISTS activity_learn (
  app_key     TEXT PRIMARY KEY,
  project_id  TEXT NOT NULL,
  activity_id TEXT,
  task_id     TEXT,
  ticket_id   TEXT,
  updated_at  INTEGER NOT NULL DEFAULT 0,
  CHECK (task_id IS NULL OR ticket_id IS NULL)
);
)SQL";

const char* const LOOKUP_INDEXES = R"SQL(
CREATE INDEX IF NOT EXISTS idx_local_open ON entries (parallel, started_at, id)
  WHERE started_at IS NOT NULL AND ended_at IS NULL AND deleted = 0;
CREATE INDEX IF NOT EXISTS idx_local_ended ON entries (ended_at) WHERE ended_at IS NOT NULL AND deleted = 0;
CREATE INDEX IF NOT EXISTS idx_activity_end ON activity (ended_at, started_at);
)SQL";

const char* const RUNNING_INDEX_BATCH =
    "\n"
    "DROP INDEX IF EXISTS idx_local_running;\n"
    "CREATE UNIQUE INDEX idx_local_running ON entries (user_id)\n"
    "  WHERE started_at IS NOT NULL AND ended_at IS NULL AND deleted = 0 AND parallel = 0;\n";

namespace {

// Drop and create in one immediate transaction: no other connection can save
// a second running primary entry in between, and a failed create rolls the
// drop back, leaving the file as it was.
Status rebuild_running_index(Connection& conn) {
  if (auto s = conn.exec("BEGIN IMMEDIATE"); !s) return s;
  if (auto s = conn.exec(RUNNING_INDEX_BATCH); !s) {
    if (!sqlite3_get_autocommit(conn.raw())) (void)conn.exec("ROLLBACK");
    return s;
  }
  if (auto s = conn.exec("COMMIT"); !s) {
    if (!sqlite3_get_autocommit(conn.raw())) (void)conn.exec("ROLLBACK");
    return s;
  }
  return {};
}

}  // namespace

Result<Connection> open_store(const std::filesystem::path& path, bool lookup_indexes) {
  // The folder, the file and its journals are the user's alone. SQLite gives
  // a new journal, log or shared-memory file the database file's own mode,
  // so a file made 0600 here keeps them 0600; ones left by an older build
  // are tightened.
  const bool on_disk = path != ":memory:" && path.native().rfind("file:", 0) != 0;
  if (on_disk && path.has_parent_path()) {
    if (auto s = make_private_dir(path.parent_path()); !s) return err(s.error());
  }
  if (on_disk) {
    if (auto s = make_private_file(path); !s) return err(s.error());
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      auto side = path;
      side += suffix;
      if (std::filesystem::exists(side)) (void)make_private_file(side);
    }
  }

  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
              SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK) return err(raw ? conn.error() : std::string(sqlite3_errstr(rc)));
  sqlite3_busy_timeout(conn.raw(), BUSY_TIMEOUT_MS);

  if (auto s = conn.exec(SCHEMA); !s) return err(s.error());

  // Column additions for stores made before these columns; on a current store
  // both fail with a duplicate-column error, which is the ordinary outcome.
  (void)conn.exec("ALTER TABLE entries ADD COLUMN parallel INTEGER NOT NULL DEFAULT 0");
  (void)conn.exec("ALTER TABLE entries ADD COLUMN rev INTEGER NOT NULL DEFAULT 0");

  // After the migrations (idx_local_open names `parallel`) and before the
  // running index, which is re-created last at every open.
  if (lookup_indexes) {
    if (auto s = conn.exec(LOOKUP_INDEXES); !s) return err(s.error());
  }

  if (auto s = rebuild_running_index(conn); !s) return err(s.error());
  return conn;
}

Db::Guard::~Guard() {
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) db_->poison();
}

Result<Db::Guard> Db::lock() {
  std::unique_lock<std::mutex> lock(mu_);
  if (poisoned_) return err(STORE_UNAVAILABLE);
  return Guard(this, std::move(lock));
}

Result<std::optional<std::string>> meta_get(Connection& conn, std::string_view key) {
  auto stmt = Statement::prepare(conn, "SELECT value FROM meta WHERE key = ?1");
  if (!stmt) return err(stmt.error());
  if (auto s = stmt->bind(1, key); !s) return err(s.error());
  auto row = stmt->step();
  if (!row) return err(row.error());
  if (!*row) return std::optional<std::string>();
  auto value = stmt->column_text(0);
  if (!value) return err(value.error());
  return std::optional<std::string>(std::move(*value));
}

Status meta_put(Connection& conn, std::string_view key, std::string_view value) {
  auto stmt = Statement::prepare(
      conn, "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!stmt) return err(stmt.error());
  if (auto s = stmt->bind(1, key); !s) return s;
  if (auto s = stmt->bind(2, value); !s) return s;
  return stmt->run();
}

std::string setting_key(std::string_view name) { return "setting:" + std::string(name); }

}  // namespace qt::db
