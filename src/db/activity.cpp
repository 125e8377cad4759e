#include <algorithm>

#include "db/collect.h"
#include "db/store.h"

namespace qt::db {

using detail::collect;

namespace {

// Runs `sql` with ?1 = key (text) and no result rows.
Status run_with_key(Connection& conn, const char* sql, std::string_view key) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return err(stmt.error());
  if (auto s = stmt->bind(1, key); !s) return s;
  return stmt->run();
}

}  // namespace

Result<ActivityRow> next_activity_row(const Statement& row) {
  ActivityRow r;
  auto id = row.column_int(0);
  if (!id) return err(id.error());
  auto key = row.column_text(1);
  if (!key) return err(key.error());
  auto app = row.column_text(2);
  if (!app) return err(app.error());
  auto title = row.column_text(3);
  if (!title) return err(title.error());
  auto url = row.column_text(4);
  if (!url) return err(url.error());
  auto keys = row.column_int(5);
  if (!keys) return err(keys.error());
  auto clicks = row.column_int(6);
  if (!clicks) return err(clicks.error());
  auto started = row.column_int(7);
  if (!started) return err(started.error());
  auto ended = row.column_int(8);
  if (!ended) return err(ended.error());
  r.id = *id;
  r.app_key = std::move(*key);
  r.app = std::move(*app);
  r.title = std::move(*title);
  r.url = std::move(*url);
  r.keys = *keys;
  r.clicks = *clicks;
  r.started_at = *started;
  r.ended_at = *ended;
  return r;
}

Result<AppListRow> next_app_list_row(const Statement& row) {
  AppListRow r;
  auto key = row.column_text(0);
  if (!key) return err(key.error());
  auto app = row.column_text(1);
  if (!app) return err(app.error());
  auto seconds = row.column_int(2);
  if (!seconds) return err(seconds.error());
  auto blocked = row.column_int(3);
  if (!blocked) return err(blocked.error());
  r.app_key = std::move(*key);
  r.app = std::move(*app);
  r.seconds = *seconds;
  r.blocked = *blocked == 1;
  return r;
}

Result<ScreenshotRow> next_screenshot_row(const Statement& row) {
  ScreenshotRow r;
  auto id = row.column_int(0);
  if (!id) return err(id.error());
  auto taken = row.column_int(1);
  if (!taken) return err(taken.error());
  auto path = row.column_text(2);
  if (!path) return err(path.error());
  auto key = row.column_text(3);
  if (!key) return err(key.error());
  auto app = row.column_text(4);
  if (!app) return err(app.error());
  r.id = *id;
  r.taken_at = *taken;
  r.path = std::move(*path);
  r.app_key = std::move(*key);
  r.app = std::move(*app);
  return r;
}

Result<std::string> next_screenshot_path(const Statement& row) { return row.column_text(0); }

Result<int64_t> insert_activity_block(Connection& conn, const ActivityRow& block) {
  auto stmt = Statement::prepare(conn,
                                 "INSERT INTO activity (app_key, app, title, url, keys, clicks, started_at, ended_at)\n"
                                 "  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!stmt) return err(stmt.error());
  if (auto s = stmt->bind_all(block.app_key, block.app, block.title, block.url, block.keys, block.clicks,
                         block.started_at, block.ended_at);
      !s)
    return err(s.error());
  if (auto s = stmt->run(); !s) return err(s.error());
  return static_cast<int64_t>(sqlite3_last_insert_rowid(conn.raw()));
}

Status update_activity_block(Connection& conn, const ActivityRow& block) {
  auto stmt = Statement::prepare(conn,
                                 "UPDATE activity SET ended_at = ?2, title = ?3, url = ?4, keys = ?5, clicks = ?6\n"
                                 "  WHERE id = ?1");
  if (!stmt) return err(stmt.error());
  if (auto s = stmt->bind_all(block.id, block.ended_at, block.title, block.url, block.keys, block.clicks); !s)
    return s;
  return stmt->run();
}

Result<std::unordered_set<std::string>> blocked_app_keys(Connection& conn) {
  auto stmt = Statement::prepare(conn, "SELECT app_key FROM activity_blocked");
  if (!stmt) return err(stmt.error());
  auto keys = collect<std::string>(*stmt, [](const Statement& row) { return row.column_text(0); });
  if (!keys) return err(keys.error());
  std::unordered_set<std::string> set(keys->begin(), keys->end());
  set.insert(LOGIN_WINDOW_KEY);
  return set;
}

Status insert_screenshot(Connection& conn, const ScreenshotRow& shot) {
  auto stmt = Statement::prepare(conn, "INSERT INTO screenshots (taken_at, path, app_key, app) VALUES (?1, ?2, ?3, ?4)");
  if (!stmt) return err(stmt.error());
  if (auto s = stmt->bind_all(shot.taken_at, shot.path, shot.app_key, shot.app); !s) return s;
  return stmt->run();
}

Result<std::vector<ScreenshotRow>> screenshots_in_range(Connection& conn, int64_t from, int64_t to) {
  auto stmt = Statement::prepare(conn,
                                 "SELECT id, taken_at, path, app_key, app FROM screenshots\n"
                                 "  WHERE taken_at >= ?1 AND taken_at < ?2 ORDER BY taken_at");
  if (!stmt) return err(stmt.error());
  if (auto s = stmt->bind_all(from, to); !s) return err(s.error());
  return collect<ScreenshotRow>(*stmt, next_screenshot_row);
}

Result<std::vector<std::string>> remove_screenshots_before(Connection& conn, int64_t cutoff) {
  std::vector<std::string> paths;
  {
    auto sel = Statement::prepare(conn, "SELECT path FROM screenshots WHERE taken_at < ?1");
    if (!sel) return err(sel.error());
    if (auto s = sel->bind(1, cutoff); !s) return err(s.error());
    auto got = collect<std::string>(*sel, next_screenshot_path);
    if (!got) return err(got.error());
    paths = std::move(*got);
  }
  auto del = Statement::prepare(conn, "DELETE FROM screenshots WHERE taken_at < ?1");
  if (!del) return err(del.error());
  if (auto s = del->bind(1, cutoff); !s) return err(s.error());
  if (auto s = del->run(); !s) return err(s.error());
  return paths;
}

Result<std::vector<ActivityRow>> activity_for_range(Connection& conn, int64_t from, int64_t to) {
  // Ranges are mostly recent days: bounding the end from below reads only the
  // rows near the range, where the start index would walk every older row.
  // The rows come in end order and are put in start order here (ties by id,
  // the order the start index gives them), which costs a fraction of
  // SQLite's sorter on whole rows.
  // The count comes from the index alone and spares the rows' vector its
  // regrowth, which costs more than the count on a month of blocks.
  auto count = Statement::prepare(
      conn, "SELECT COUNT(*) FROM activity INDEXED BY idx_activity_end WHERE ended_at > ?1 AND started_at < ?2");
  if (!count) return err(count.error());
  if (auto s = count->bind_all(from, to); !s) return err(s.error());
  auto counted = count->step();
  if (!counted) return err(counted.error());
  auto expected = count->column_int(0);
  if (!expected) return err(expected.error());

  auto stmt = Statement::prepare(conn,
                                 "SELECT id, app_key, app, title, url, keys, clicks, started_at, ended_at\n"
                                 "  FROM activity INDEXED BY idx_activity_end WHERE ended_at > ?1 AND started_at < ?2");
  if (!stmt) return err(stmt.error());
  if (auto s = stmt->bind_all(from, to); !s) return err(s.error());
  auto rows = collect<ActivityRow>(*stmt, next_activity_row, static_cast<std::size_t>(*expected));
  if (rows) {
    std::sort(rows->begin(), rows->end(), [](const ActivityRow& a, const ActivityRow& b) {
      return a.started_at != b.started_at ? a.started_at < b.started_at : a.id < b.id;
    });
  }
  return rows;
}

Result<std::vector<AppListRow>> activity_app_list(Connection& conn) {
  auto stmt = Statement::prepare(conn,
                                 "SELECT k.app_key,\n"
                                 "  COALESCE(MAX(k.app), ''),\n"
                                 "  COALESCE(SUM(k.seconds), 0),\n"
                                 "  EXISTS (SELECT 1 FROM activity_blocked b WHERE b.app_key = k.app_key)\n"
                                 "  FROM (\n"
                                 "  SELECT app_key, app, (ended_at - started_at) AS seconds FROM activity\n"
                                 "  UNION ALL\n"
                                 "  SELECT app_key, app, 0 FROM activity_blocked\n"
                                 "  ) k\n"
                                 "  GROUP BY k.app_key\n"
                                 "  ORDER BY 3 DESC, 2 COLLATE NOCASE");
  if (!stmt) return err(stmt.error());
  return collect<AppListRow>(*stmt, next_app_list_row);
}

Result<std::vector<std::string>> activity_block_app(Connection& conn, std::string_view app_key,
                                                    std::string_view app, bool blocked) {
  if (!blocked) {
    if (auto s = run_with_key(conn, "DELETE FROM activity_blocked WHERE app_key = ?1", app_key); !s)
      return err(s.error());
    return std::vector<std::string>();
  }
  // No transaction: the exclusion goes in first, so whatever later step
  // fails, the sampler and the screenshot thread already skip the application.
  {
    auto ins = Statement::prepare(conn,
                                  "INSERT INTO activity_blocked (app_key, app) VALUES (?1, ?2)\n"
                                  "  ON CONFLICT(app_key) DO UPDATE SET app = excluded.app");
    if (!ins) return err(ins.error());
    if (auto s = ins->bind_all(app_key, app); !s) return err(s.error());
    if (auto s = ins->run(); !s) return err(s.error());
  }
  if (auto s = run_with_key(conn, "DELETE FROM activity WHERE app_key = ?1", app_key); !s) return err(s.error());
  std::vector<std::string> paths;
  {
    auto sel = Statement::prepare(conn, "SELECT path FROM screenshots WHERE app_key = ?1");
    if (!sel) return err(sel.error());
    if (auto s = sel->bind(1, app_key); !s) return err(s.error());
    auto got = collect<std::string>(*sel, next_screenshot_path);
    if (!got) return err(got.error());
    paths = std::move(*got);
  }
  if (auto s = run_with_key(conn, "DELETE FROM screenshots WHERE app_key = ?1", app_key); !s) return err(s.error());
  if (auto s = run_with_key(conn, "DELETE FROM activity_learn WHERE app_key = ?1", app_key); !s)
    return err(s.error());
  return paths;
}

Status activity_clear_all(Connection& conn) {
  auto stmt = Statement::prepare(conn, "DELETE FROM activity");
  if (!stmt) return err(stmt.error());
  return stmt->run();
}

}  // namespace qt::db
