#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/store.h"
#include "fixture.h"

namespace qt::db {
namespace {

using testing::StoreTest;
using testing::TempDir;

// type, name and stored text of every schema object, in creation order.
std::vector<std::string> schema_objects(Connection& conn) {
  auto stmt = Statement::prepare(conn, "SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
  EXPECT_TRUE(stmt.ok());
  std::vector<std::string> out;
  while (stmt && *stmt->step()) {
    auto sql = stmt->column_opt_text(2);
    out.push_back(*stmt->column_text(0) + " " + *stmt->column_text(1) + (sql->has_value() ? ": " + **sql : ""));
  }
  return out;
}

bool has_running_index(Connection& conn) {
  auto stmt = Statement::prepare(conn, "SELECT 1 FROM sqlite_master WHERE name = 'idx_local_running'");
  return stmt && *stmt->step();
}

Status exec(Connection& conn, const char* sql) { return conn.exec(sql); }

TEST(DataDir, FollowsXdgThenHome) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"/x/data", "/home/a", "/x/data/ai.norvix.quorvia.time"},
      {"relative/data", "/home/a", "/home/a/.local/share/ai.norvix.quorvia.time"},
      {"", "/home/a", "/home/a/.local/share/ai.norvix.quorvia.time"},
      {std::nullopt, "/home/a", "/home/a/.local/share/ai.norvix.quorvia.time"},
      {"/x/data", std::nullopt, "/x/data/ai.norvix.quorvia.time"},
      {"rel", "", std::nullopt},
      {std::nullopt, "home/a", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = data_dir_from(c.xdg, c.home);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << *c.want;
      EXPECT_EQ(got->string(), *c.want);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}

TEST_F(StoreTest, FreshFileHasTheSchemaInOrder) {
  // The folder "data" did not exist before SetUp opened the store in it.
  ASSERT_TRUE(std::filesystem::exists(file()));
  auto objects = schema_objects(conn);
  std::vector<std::string> names;
  for (const auto& o : objects) names.push_back(o.substr(0, o.find(':')));
  const std::vector<std::string> want = {
      "table entries",
      "index sqlite_autoindex_entries_1",
      "index idx_local_day",
      "index idx_local_outbox",
      "index idx_local_conflict",
      "table cache",
      "index sqlite_autoindex_cache_1",
      "table meta",
      "index sqlite_autoindex_meta_1",
      "table activity",
      "index idx_activity_span",
      "table screenshots",
      "index idx_screenshots_taken",
      "table activity_blocked",
      "index sqlite_autoindex_activity_blocked_1",
      "table tracker_rules",
      "index sqlite_autoindex_tracker_rules_1",
      "table activity_learn",
      "index sqlite_autoindex_activity_learn_1",
      "index idx_local_open",
      "index idx_local_ended",
      "index idx_activity_end",
      "index idx_local_running",
  };
  EXPECT_EQ(names, want);

  auto text_of = [&](const std::string& name) {
    for (const auto& o : objects)
      if (o.rfind(name + ": ", 0) == 0) return o.substr(name.size() + 2);
    return std::string();
  };
  EXPECT_EQ(text_of("table meta"), "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  EXPECT_EQ(text_of("index idx_local_day"), "CREATE INDEX idx_local_day ON entries (spent_on) WHERE deleted = 0");
  EXPECT_EQ(text_of("index idx_local_outbox"), "CREATE INDEX idx_local_outbox ON entries (id) WHERE dirty = 1");
  EXPECT_EQ(text_of("index idx_local_conflict"),
            "CREATE INDEX idx_local_conflict ON entries (id) WHERE conflict IS NOT NULL");
  EXPECT_EQ(text_of("index idx_activity_span"), "CREATE INDEX idx_activity_span ON activity (started_at)");
  EXPECT_EQ(text_of("index idx_screenshots_taken"),
            "CREATE INDEX idx_screenshots_taken ON screenshots (taken_at)");
  EXPECT_EQ(text_of("index idx_local_running"),
            "CREATE UNIQUE INDEX idx_local_running ON entries (user_id)\n"
            "  WHERE started_at IS NOT NULL AND ended_at IS NULL AND deleted = 0 AND parallel = 0");

  // Column order and declarations of the entries table.
  auto info = Statement::prepare(conn, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('entries')");
  ASSERT_TRUE(info.ok());
  std::string columns;
  while (*info->step()) {
    auto dflt = info->column_opt_text(3);
    columns += *info->column_text(0) + " " + *info->column_text(1) + (*info->column_int(2) ? " NN" : "") +
               (dflt->has_value() ? " =" + **dflt : "") + (*info->column_int(4) ? " PK" : "") + "; ";
  }
  EXPECT_EQ(columns,
            "id TEXT PK; server_id TEXT; user_id TEXT NN =''; project_id TEXT NN; activity_id TEXT; task_id TEXT; "
            "ticket_id TEXT; spent_on TEXT NN; seconds INTEGER NN =0; notes TEXT NN =''; billable INTEGER NN =1; "
            "started_at INTEGER; ended_at INTEGER; parallel INTEGER NN =0; locked INTEGER NN =0; "
            "dirty INTEGER NN =1; conflict TEXT; updated_at INTEGER NN =0; deleted INTEGER NN =0; "
            "rev INTEGER NN =0; ");
}

TEST_F(StoreTest, ReopeningKeepsTheSchemaAndTheRows) {
  ASSERT_TRUE(meta_put(conn, "k", "v").ok());
  auto before = schema_objects(conn);
  auto second = open_store(file());
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(schema_objects(*second), before);
  EXPECT_EQ(*meta_get(*second, "k").value(), "v");
}

TEST_F(StoreTest, AFileWithoutTheLookupIndexesGetsThemAtItsNextOpen) {
  ASSERT_TRUE(exec(conn, "DROP INDEX idx_local_open; DROP INDEX idx_local_ended; DROP INDEX idx_activity_end").ok());
  auto reopened = open_store(file());
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  EXPECT_EQ(schema_objects(*reopened), schema_objects(conn));
  auto again = open_store(file());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(schema_objects(*again), schema_objects(conn));

  // A file the host made first (it leaves these indexes out) gets them, in
  // the same order, at the desktop's first open.
  TempDir other;
  auto host_made = other.path() / STORE_FILE_NAME;
  {
    auto host = open_store(host_made, /*lookup_indexes=*/false);
    ASSERT_TRUE(host.ok()) << host.error();
    auto objects = schema_objects(*host);
    EXPECT_EQ(std::count_if(objects.begin(), objects.end(),
                            [](const std::string& o) { return o.rfind("index idx_local_open", 0) == 0; }),
              0);
  }
  auto desktop = open_store(host_made);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  EXPECT_EQ(schema_objects(*desktop), schema_objects(conn));
}

// Each hot read stays on its index: a change that falls back to a scan of
// the table or a sort of its rows shows here.
TEST_F(StoreTest, HotReadsUseTheirIndexes) {
  struct Case {
    const char* name;
    std::function<void()> read;
    std::vector<std::string> plans;  // one per statement the read runs
  };
  const Case cases[] = {
      {"entries_running", [&] { (void)entries_running(conn); }, {"SCAN entries USING INDEX idx_local_open"}},
      {"entry_running", [&] { (void)entry_running(conn); },
       {"SEARCH entries USING INDEX idx_local_open (parallel=? AND started_at>?)"}},
      {"entry_last_ended", [&] { (void)entry_last_ended(conn); },
       {"SEARCH entries USING INDEX idx_local_ended (ended_at>?)"}},
      {"entries_outbox", [&] { (void)entries_outbox(conn, -1); }, {"SCAN entries USING INDEX idx_local_outbox"}},
      {"entries_conflicted", [&] { (void)entries_conflicted(conn); },
       {"SCAN entries USING INDEX idx_local_conflict"}},
      {"activity_for_range", [&] { (void)activity_for_range(conn, 0, 1); },
       {"SEARCH activity USING COVERING INDEX idx_activity_end (ended_at>?)",
        "SEARCH activity USING INDEX idx_activity_end (ended_at>?)"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> plans;
    for (const auto& sql : statements_run(conn, c.read)) {
      auto plan = query_plan(conn, sql);
      ASSERT_TRUE(plan.ok()) << plan.error();
      std::string text;
      for (const auto& line : *plan) text += (text.empty() ? "" : "; ") + line;
      plans.push_back(text);
    }
    EXPECT_EQ(plans, c.plans) << c.name;
  }
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Under the usual umask 022: the folder 0700, the file and every journal 0600,
// and a folder and files left more open are tightened at the next open.
TEST(OpenStore, FolderFileAndJournalsAreTheUsersAlone) {
  TempDir dir;
  mode_t old_mask = ::umask(022);
  auto folder = dir.path() / "share" / APP_IDENTIFIER;
  auto path = folder / STORE_FILE_NAME;
  {
    auto conn = open_store(path);
    ASSERT_TRUE(conn.ok()) << conn.error();
    EXPECT_EQ(mode_of(dir.path() / "share"), 0700u);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
    // A rollback journal while a write is open, then the log and shared memory in WAL mode.
    ASSERT_TRUE(exec(*conn, "BEGIN IMMEDIATE; INSERT INTO meta VALUES ('a', 'b')").ok());
    auto journal = path;
    journal += "-journal";
    EXPECT_EQ(mode_of(journal), 0600u);
    ASSERT_TRUE(exec(*conn, "COMMIT; PRAGMA journal_mode=WAL; INSERT INTO meta VALUES ('c', 'd')").ok());
    for (const char* suffix : {"-wal", "-shm"}) {
      auto side = path;
      side += suffix;
      EXPECT_EQ(mode_of(side), 0600u) << suffix;
    }
  }
  auto wal = path;
  wal += "-wal";
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ::close(::open(wal.c_str(), O_WRONLY | O_CREAT, 0644));
  ASSERT_EQ(::chmod(wal.c_str(), 0644), 0);
  {
    auto conn = open_store(path);
    ASSERT_TRUE(conn.ok()) << conn.error();
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(wal), 0600u);
  }
  ::umask(old_mask);

  // Another user can read none of it.
  if (::geteuid() != 0) return;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(2);
    int fd = ::open(path.c_str(), O_RDONLY);
    ::_exit(fd < 0 && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The entries table as it was before `parallel` and `rev` existed.
const char* OLD_ENTRIES =
    "CREATE TABLE entries (id TEXT PRIMARY KEY, server_id TEXT, user_id TEXT NOT NULL DEFAULT '',"
    " project_id TEXT NOT NULL, activity_id TEXT, task_id TEXT, ticket_id TEXT, spent_on TEXT NOT NULL,"
    " seconds INTEGER NOT NULL DEFAULT 0, notes TEXT NOT NULL DEFAULT '', billable INTEGER NOT NULL DEFAULT 1,"
    " started_at INTEGER, ended_at INTEGER, locked INTEGER NOT NULL DEFAULT 0, dirty INTEGER NOT NULL DEFAULT 1,"
    " conflict TEXT, updated_at INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0);"
    "CREATE UNIQUE INDEX idx_local_running ON entries (user_id)"
    " WHERE started_at IS NOT NULL AND ended_at IS NULL AND deleted = 0;";

Connection raw_file(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  return Connection(db);
}

TEST(OpenStore, MigratesAStoreWithoutTheLaterColumns) {
  TempDir dir;
  auto path = dir.path() / STORE_FILE_NAME;
  {
    auto old = raw_file(path);
    ASSERT_TRUE(exec(old, OLD_ENTRIES).ok());
    ASSERT_TRUE(exec(old,
                     "INSERT INTO entries (id, user_id, project_id, spent_on, started_at, dirty)"
                     " VALUES ('a', 'u', 'p', '2026-01-05', 100, 0), ('b', 'u', 'p', '2026-01-05', NULL, 1)")
                    .ok());
  }
  auto opened = open_store(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto rows = select_entries(*opened, "ORDER BY id");
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  for (const auto& e : *rows) {
    EXPECT_EQ(e.parallel, 0);
    EXPECT_EQ(e.rev, 0);
  }
  // The rebuilt index has the parallel condition: a parallel timer beside
  // the running primary one now saves.
  EXPECT_TRUE(save(*opened, testing::running("c", 200, 1)).ok());
  auto idx = Statement::prepare(*opened, "SELECT sql FROM sqlite_master WHERE name = 'idx_local_running'");
  ASSERT_TRUE(idx.ok() && *idx->step());
  EXPECT_NE(idx->column_text(0)->find("parallel = 0"), std::string::npos);
}

TEST(OpenStore, TwoRunningPrimaryEntriesFailTheOpenAndLeaveTheFileAsItWas) {
  TempDir dir;
  auto path = dir.path() / STORE_FILE_NAME;
  {
    auto first = open_store(path);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(exec(*first, "DROP INDEX idx_local_running").ok());
    ASSERT_TRUE(exec(*first,
                     "INSERT INTO entries (id, user_id, project_id, spent_on, started_at) VALUES"
                     " ('a', 'u', 'p', 'd', 1), ('b', 'u', 'p', 'd', 2)")
                    .ok());
  }
  std::vector<std::string> before;
  {
    auto c = raw_file(path);
    before = schema_objects(c);
  }
  auto opened = open_store(path);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "UNIQUE constraint failed: entries.user_id");

  auto after = raw_file(path);
  EXPECT_FALSE(has_running_index(after));
  EXPECT_EQ(schema_objects(after), before);
  // No transaction is left open on the file: another writer gets through.
  EXPECT_TRUE(exec(after, "UPDATE entries SET ended_at = 3 WHERE id = 'a'").ok());
  auto reopened = open_store(path);
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  EXPECT_TRUE(has_running_index(*reopened));
}

TEST(OpenStore, RunningEntriesThatTheIndexAllows) {
  TempDir dir;
  auto path = dir.path() / STORE_FILE_NAME;
  {
    auto first = open_store(path);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(exec(*first, "DROP INDEX idx_local_running").ok());
    ASSERT_TRUE(exec(*first,
                     "INSERT INTO entries (id, user_id, project_id, spent_on, started_at, parallel, deleted) VALUES"
                     " ('a', 'u', 'p', 'd', 1, 0, 0), ('b', 'v', 'p', 'd', 1, 0, 0),"
                     " ('c', 'u', 'p', 'd', 2, 1, 0), ('d', 'u', 'p', 'd', 3, 1, 0),"
                     " ('e', 'u', 'p', 'd', 4, 0, 1)")
                    .ok());
  }
  auto opened = open_store(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(has_running_index(*opened));
}

TEST(OpenStore, FolderThatCannotBeMadeGivesTheSystemText) {
  TempDir dir;
  auto blocker = dir.path() / "file";
  { std::ofstream(blocker) << "x"; }
  auto opened = open_store(blocker / "sub" / STORE_FILE_NAME);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Not a directory (os error 20)");
}

TEST_F(StoreTest, MetaValuesRoundTrip) {
  auto missing = meta_get(conn, "cursor");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(meta_put(conn, "cursor", "1").ok());
  ASSERT_TRUE(meta_put(conn, "cursor", "").ok());
  ASSERT_TRUE(meta_put(conn, setting_key("cursor"), "s").ok());
  EXPECT_EQ(*meta_get(conn, "cursor").value(), "");
  EXPECT_EQ(*meta_get(conn, "setting:cursor").value(), "s");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM meta"), 2);
  EXPECT_EQ(setting_key(""), "setting:");
  ASSERT_TRUE(meta_put(conn, "empty", std::string_view()).ok());
  EXPECT_EQ(*meta_get(conn, "empty").value(), "");
}

TEST_F(StoreTest, DbPoisonedByAFailingHolder) {
  Db db(std::move(conn));
  {
    auto guard = db.lock();
    ASSERT_TRUE(guard.ok());
    EXPECT_TRUE(meta_put(guard->conn(), "k", "v").ok());
  }
  EXPECT_FALSE(db.poisoned());  // an ordinary release leaves it usable

  try {
    auto guard = db.lock();
    ASSERT_TRUE(guard.ok());
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(db.poisoned());
  auto again = db.lock();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "The local store is unavailable.");
  auto synced = mark_synced(db, "a", "s", 1, 0);
  ASSERT_FALSE(synced.ok());
  EXPECT_EQ(synced.error(), STORE_UNAVAILABLE);
}

}  // namespace
}  // namespace qt::db
