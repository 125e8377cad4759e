#include "db/collect.h"
#include "db/store.h"

namespace qt::db {

using detail::collect;

Result<CacheRow> next_cache_row(const Statement& row) {
  CacheRow r;
  auto id = row.column_text(0);
  if (!id) return err(id.error());
  auto label = row.column_text(1);
  if (!label) return err(label.error());
  auto sub = row.column_text(2);
  if (!sub) return err(sub.error());
  r.id = std::move(*id);
  r.label = std::move(*label);
  r.sub = std::move(*sub);
  return r;
}

Status cache_put(Connection& conn, std::string_view kind, const std::vector<CacheRow>& rows) {
  if (auto s = conn.exec("BEGIN DEFERRED"); !s) return s;
  auto body = [&]() -> Status {
    {
      auto del = Statement::prepare(conn, "DELETE FROM cache WHERE kind = ?1");
      if (!del) return err(del.error());
      if (auto s = del->bind(1, kind); !s) return s;
      if (auto s = del->run(); !s) return s;
    }
    {
      auto ins = Statement::prepare(conn, "INSERT INTO cache (kind, id, label, sub) VALUES (?1,?2,?3,?4)");
      if (!ins) return err(ins.error());
      for (const auto& row : rows) {
        if (auto s = ins->bind(1, kind); !s) return s;
        if (auto s = ins->bind(2, std::string_view(row.id)); !s) return s;
        if (auto s = ins->bind(3, std::string_view(row.label)); !s) return s;
        if (auto s = ins->bind(4, std::string_view(row.sub)); !s) return s;
        if (auto s = ins->run(); !s) return s;
        sqlite3_reset(ins->raw());
      }
    }
    return conn.exec("COMMIT");
  };
  Status result = body();
  if (!result && !sqlite3_get_autocommit(conn.raw())) (void)conn.exec("ROLLBACK");
  return result;
}

Result<std::vector<CacheRow>> cache_get(Connection& conn, std::string_view kind) {
  auto stmt = Statement::prepare(conn, "SELECT id, label, sub FROM cache WHERE kind = ?1 ORDER BY label");
  if (!stmt) return err(stmt.error());
  if (auto s = stmt->bind(1, kind); !s) return err(s.error());
  return collect<CacheRow>(*stmt, next_cache_row);
}

Result<TrackerRule> next_tracker_rule_row(const Statement& row) {
  TrackerRule r;
  std::optional<std::string> failure;
  int col = 0;
  auto text = [&](std::string& f) {
    int c = col++;
    if (failure) return;
    auto v = row.column_text(c);
    if (!v) failure = v.error();
    else f = std::move(*v);
  };
  auto opt_text = [&](std::optional<std::string>& f) {
    int c = col++;
    if (failure) return;
    auto v = row.column_opt_text(c);
    if (!v) failure = v.error();
    else f = std::move(*v);
  };
  auto integer = [&](int64_t& f) {
    int c = col++;
    if (failure) return;
    auto v = row.column_int(c);
    if (!v) failure = v.error();
    else f = *v;
  };
  text(r.id);
  text(r.term);
  text(r.match_mode);
  text(r.project_id);
  opt_text(r.activity_id);
  opt_text(r.task_id);
  opt_text(r.ticket_id);
  text(r.description);
  integer(r.when_running);
  integer(r.auto_start);
  integer(r.enabled);
  integer(r.position);
  if (failure) return err(*failure);
  return r;
}

Result<std::vector<TrackerRule>> tracker_rules(Connection& conn) {
  auto stmt = Statement::prepare(conn,
                                 "SELECT id, term, match_mode, project_id, activity_id, task_id, ticket_id,\n"
                                 "  description, when_running, auto_start, enabled, position\n"
                                 "  FROM tracker_rules ORDER BY position, id");
  if (!stmt) return err(stmt.error());
  return collect<TrackerRule>(*stmt, next_tracker_rule_row);
}

Status tracker_rule_save(Connection& conn, const TrackerRule& rule) {
  auto stmt = Statement::prepare(conn,
                                 "INSERT INTO tracker_rules\n"
                                 "  (id, term, match_mode, project_id, activity_id, task_id, ticket_id, description,\n"
                                 "  when_running, auto_start, enabled, position)\n"
                                 "  VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)\n"
                                 "  ON CONFLICT(id) DO UPDATE SET\n"
                                 "  term = excluded.term, match_mode = excluded.match_mode,\n"
                                 "  project_id = excluded.project_id, activity_id = excluded.activity_id,\n"
                                 "  task_id = excluded.task_id, ticket_id = excluded.ticket_id,\n"
                                 "  description = excluded.description, when_running = excluded.when_running,\n"
                                 "  auto_start = excluded.auto_start, enabled = excluded.enabled,\n"
                                 "  position = excluded.position");
  if (!stmt) return err(stmt.error());
  Status st = stmt->bind_all(rule.id, rule.term, rule.match_mode, rule.project_id, rule.activity_id, rule.task_id,
                             rule.ticket_id, rule.description, rule.when_running, rule.auto_start, rule.enabled,
                             rule.position);
  if (!st) return st;
  return stmt->run();
}

Status tracker_rule_delete(Connection& conn, std::string_view id) {
  auto stmt = Statement::prepare(conn, "DELETE FROM tracker_rules WHERE id = ?1");
  if (!stmt) return err(stmt.error());
  if (auto s = stmt->bind(1, id); !s) return s;
  return stmt->run();
}

Result<std::optional<LearnedPick>> activity_learned(Connection& conn, std::string_view app_key) {
  auto stmt = Statement::prepare(conn,
                                 "SELECT app_key, project_id, activity_id, task_id, ticket_id, updated_at\n"
                                 "  FROM activity_learn WHERE app_key = ?1");
  if (!stmt) return err(stmt.error());
  if (auto s = stmt->bind(1, app_key); !s) return err(s.error());
  auto row = stmt->step();
  if (!row) return err(row.error());
  if (!*row) return std::optional<LearnedPick>();
  LearnedPick p;
  auto key = stmt->column_text(0);
  if (!key) return err(key.error());
  auto project = stmt->column_text(1);
  if (!project) return err(project.error());
  auto activity = stmt->column_opt_text(2);
  if (!activity) return err(activity.error());
  auto task = stmt->column_opt_text(3);
  if (!task) return err(task.error());
  auto ticket = stmt->column_opt_text(4);
  if (!ticket) return err(ticket.error());
  auto updated = stmt->column_int(5);
  if (!updated) return err(updated.error());
  p.app_key = std::move(*key);
  p.project_id = std::move(*project);
  p.activity_id = std::move(*activity);
  p.task_id = std::move(*task);
  p.ticket_id = std::move(*ticket);
  p.updated_at = *updated;
  return std::optional<LearnedPick>(std::move(p));
}

Status activity_learn_put(Connection& conn, const LearnedPick& pick) {
  auto stmt = Statement::prepare(conn,
                                 "INSERT INTO activity_learn\n"
                                 "  (app_key, project_id, activity_id, task_id, ticket_id, updated_at)\n"
                                 "  VALUES (?1,?2,?3,?4,?5,?6)\n"
                                 "  ON CONFLICT(app_key) DO UPDATE SET\n"
                                 "  project_id = excluded.project_id, activity_id = excluded.activity_id,\n"
                                 "  task_id = excluded.task_id, ticket_id = excluded.ticket_id,\n"
                                 "  updated_at = excluded.updated_at");
  if (!stmt) return err(stmt.error());
  Status st = stmt->bind_all(pick.app_key, pick.project_id, pick.activity_id, pick.task_id, pick.ticket_id,
                             pick.updated_at);
  if (!st) return st;
  return stmt->run();
}

}  // namespace qt::db
