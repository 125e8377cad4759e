#include <string>

#include "db/store.h"

namespace qt::db {

const char* const ENTRY_COLUMNS =
    "id, server_id, user_id, project_id, activity_id, task_id, ticket_id, spent_on, seconds, notes, billable, "
    "started_at, ended_at, parallel, locked, dirty, conflict, updated_at, deleted, rev";

namespace {

// Fills one field from column `i`; the first failure is kept.
struct RowReader {
  const Statement& row;
  int i = 0;
  std::optional<std::string> failure;

  template <class T>
  void operator()(T& field) {
    int col = i++;
    if (failure) return;
    auto v = [&] {
      if constexpr (std::is_same_v<T, std::string>) return row.column_text(col);
      else if constexpr (std::is_same_v<T, std::optional<std::string>>) return row.column_opt_text(col);
      else if constexpr (std::is_same_v<T, int64_t>) return row.column_int(col);
      else return row.column_opt_int(col);
    }();
    if (!v) failure = v.error();
    else field = std::move(*v);
  }
};

// The 17 parameters shared by the local save and the server copy.
Status bind_entry(Statement& s, const Entry& e) {
  return s.bind_all(e.id, e.server_id, e.user_id, e.project_id, e.activity_id, e.task_id, e.ticket_id,
                    e.spent_on, e.seconds, e.notes, e.billable, e.started_at, e.ended_at, e.parallel, e.locked,
                    e.updated_at, e.deleted);
}

Result<std::optional<Entry>> first_entry(Result<std::vector<Entry>> rows) {
  if (!rows) return err(rows.error());
  if (rows->empty()) return std::optional<Entry>();
  return std::optional<Entry>(std::move(rows->front()));
}

}  // namespace

Result<Entry> read_entry_row(const Statement& row) {
  Entry e;
  RowReader r{row, 0, std::nullopt};
  r(e.id);
  r(e.server_id);
  r(e.user_id);
  r(e.project_id);
  r(e.activity_id);
  r(e.task_id);
  r(e.ticket_id);
  r(e.spent_on);
  r(e.seconds);
  r(e.notes);
  r(e.billable);
  r(e.started_at);
  r(e.ended_at);
  r(e.parallel);
  r(e.locked);
  r(e.dirty);
  r(e.conflict);
  r(e.updated_at);
  r(e.deleted);
  r(e.rev);
  if (r.failure) return err(*r.failure);
  return e;
}

Result<std::vector<Entry>> select_entries(Connection& conn, std::string_view tail, const std::vector<Param>& params) {
  std::string sql = "SELECT ";
  sql += ENTRY_COLUMNS;
  sql += " FROM entries ";
  sql += tail;
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return err(stmt.error());
  for (std::size_t i = 0; i < params.size(); ++i) {
    int index = static_cast<int>(i) + 1;
    auto s = params[i].is_int ? stmt->bind(index, params[i].i) : stmt->bind(index, std::string_view(params[i].text));
    if (!s) return err(s.error());
  }
  std::vector<Entry> out;
  for (;;) {
    auto more = stmt->step();
    if (!more) return err(more.error());
    if (!*more) break;
    auto e = read_entry_row(*stmt);
    if (!e) return err(e.error());
    out.push_back(std::move(*e));
  }
  return out;
}

Result<std::vector<Entry>> entries_outbox(Connection& conn, int64_t limit) {
  return select_entries(conn, "WHERE dirty = 1 ORDER BY id LIMIT ?1", {limit});
}

Result<std::vector<Entry>> entries_conflicted(Connection& conn) {
  return select_entries(conn, "WHERE conflict IS NOT NULL AND deleted = 0 ORDER BY id");
}

Result<std::vector<Entry>> entries_running(Connection& conn) {
  return select_entries(
      conn, "WHERE started_at IS NOT NULL AND ended_at IS NULL AND deleted = 0 ORDER BY parallel, started_at, id");
}

Result<std::optional<Entry>> entry_running(Connection& conn) {
  return first_entry(select_entries(
      conn, "WHERE started_at IS NOT NULL AND ended_at IS NULL AND deleted = 0 AND parallel = 0 LIMIT 1"));
}

Result<std::vector<Entry>> entries_for_day(Connection& conn, std::string_view spent_on) {
  return select_entries(conn, "WHERE spent_on = ?1 AND deleted = 0 ORDER BY id", {spent_on});
}

Result<std::optional<Entry>> entry_last_ended(Connection& conn) {
  return first_entry(
      select_entries(conn, "WHERE ended_at IS NOT NULL AND deleted = 0 ORDER BY ended_at DESC LIMIT 1"));
}

Status save(Connection& conn, const Entry& entry) {
  auto stmt = Statement::prepare(conn,
                                 "INSERT INTO entries (id, server_id, user_id, project_id, activity_id, task_id, "
                                 "ticket_id, spent_on,\n"
                                 "  seconds, notes, billable, started_at, ended_at, parallel, locked, dirty, conflict,\n"
                                 "  updated_at, deleted)\n"
                                 "  VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,1,NULL,?16,?17)\n"
                                 "  ON CONFLICT(id) DO UPDATE SET\n"
                                 "  project_id=excluded.project_id, activity_id=excluded.activity_id,\n"
                                 "  task_id=excluded.task_id, ticket_id=excluded.ticket_id,\n"
                                 "  spent_on=excluded.spent_on, seconds=excluded.seconds, notes=excluded.notes,\n"
                                 "  billable=excluded.billable, started_at=excluded.started_at,\n"
                                 "  ended_at=excluded.ended_at, parallel=excluded.parallel,\n"
                                 "  updated_at=excluded.updated_at, deleted=excluded.deleted,\n"
                                 "  dirty=1, conflict=NULL, rev=rev+1");
  if (!stmt) return err(stmt.error());
  if (auto s = bind_entry(*stmt, entry); !s) return s;
  return stmt->run();
}

Status mark_synced(Connection& conn, std::string_view id, std::string_view server_id, int64_t updated_at,
                   int64_t rev) {
  auto stmt = Statement::prepare(conn,
                                 "UPDATE entries SET server_id = ?2,\n"
                                 "  dirty = CASE WHEN rev = ?4 THEN 0 ELSE dirty END,\n"
                                 "  conflict = CASE WHEN rev = ?4 THEN NULL ELSE conflict END,\n"
                                 "  updated_at = CASE WHEN rev = ?4 THEN ?3 ELSE updated_at END\n"
                                 "  WHERE id = ?1");
  if (!stmt) return err(stmt.error());
  if (auto s = stmt->bind(1, id); !s) return s;
  if (auto s = stmt->bind(2, server_id); !s) return s;
  if (auto s = stmt->bind(3, updated_at); !s) return s;
  if (auto s = stmt->bind(4, rev); !s) return s;
  return stmt->run();
}

Status mark_synced(Db& db, std::string_view id, std::string_view server_id, int64_t updated_at, int64_t rev) {
  auto guard = db.lock();
  if (!guard) return err(guard.error());
  return mark_synced(guard->conn(), id, server_id, updated_at, rev);
}

Status entry_conflict(Connection& conn, std::string_view id, std::string_view message, std::optional<int64_t> rev) {
  // With a rev, a row saved again after the refused push keeps its newer
  // edit in the outbox; that edit gets its own answer on the next push.
  auto stmt = Statement::prepare(conn,
                                 "UPDATE entries SET dirty = 0, conflict = ?2\n"
                                 "  WHERE id = ?1 AND (?3 IS NULL OR rev = ?3)");
  if (!stmt) return err(stmt.error());
  if (auto s = stmt->bind(1, id); !s) return s;
  if (auto s = stmt->bind(2, message); !s) return s;
  if (auto s = stmt->bind(3, rev); !s) return s;
  return stmt->run();
}

namespace {

// What the server copy has to know of the local row.
struct LocalState {
  int64_t dirty = 0;
  int64_t deleted = 0;
  std::optional<std::string> conflict;
  std::optional<std::string> server_id;
};

Result<std::optional<LocalState>> local_state(Connection& conn, std::string_view id) {
  auto check = Statement::prepare(conn, "SELECT dirty, deleted, conflict, server_id FROM entries WHERE id = ?1");
  if (!check) return err(check.error());
  if (auto s = check->bind(1, id); !s) return err(s.error());
  auto row = check->step();
  if (!row) return err(row.error());
  if (!*row) return std::optional<LocalState>();
  LocalState st;
  auto dirty = check->column_int(0);
  if (!dirty) return err(dirty.error());
  auto deleted = check->column_int(1);
  if (!deleted) return err(deleted.error());
  auto conflict = check->column_opt_text(2);
  if (!conflict) return err(conflict.error());
  auto server_id = check->column_opt_text(3);
  if (!server_id) return err(server_id.error());
  st.dirty = *dirty;
  st.deleted = *deleted;
  st.conflict = std::move(*conflict);
  st.server_id = std::move(*server_id);
  return std::optional<LocalState>(std::move(st));
}

// The service deleted the entry, but this row holds a change it never took: the row keeps every
// value, and, as the service no longer has it, its server id goes; it waits for the person as a
// refused change under its own refusal text or the copy's. With neither text it stays in the
// outbox and goes up as a new entry.
Status keep_as_refused(Connection& conn, const Entry& deletion) {
  auto stmt = Statement::prepare(conn,
                                 "UPDATE entries SET server_id = NULL,\n"
                                 "  dirty = CASE WHEN COALESCE(conflict, ?2) IS NULL THEN dirty ELSE 0 END,\n"
                                 "  conflict = COALESCE(conflict, ?2)\n"
                                 "  WHERE id = ?1");
  if (!stmt) return err(stmt.error());
  if (auto s = stmt->bind(1, std::string_view(deletion.id)); !s) return s;
  if (auto s = stmt->bind(2, deletion.conflict); !s) return s;
  return stmt->run();
}

}  // namespace

Result<bool> entry_apply_server(Connection& conn, const Entry& entry) {
  auto local = local_state(conn, entry.id);
  if (!local) return err(local.error());
  if (*local) {
    const LocalState& here = **local;
    // A deletion that names the service's entry: one made on the service, not a discard here.
    bool service_deletion = entry.deleted == 1 && entry.server_id && !entry.server_id->empty();
    if (service_deletion && here.server_id && *here.server_id != *entry.server_id) {
      // The row went up again as another entry since; the deletion is of the old one.
      return false;
    }
    if (service_deletion && here.deleted == 0 && (here.dirty == 1 || here.conflict)) {
      if (auto s = keep_as_refused(conn, entry); !s) return err(s.error());
      return false;
    }
    if (here.dirty == 1) return false;
  }
  auto stmt = Statement::prepare(conn,
                                 "INSERT INTO entries (id, server_id, user_id, project_id, activity_id, task_id, "
                                 "ticket_id, spent_on,\n"
                                 "  seconds, notes, billable, started_at, ended_at, parallel, locked, dirty, conflict,\n"
                                 "  updated_at, deleted)\n"
                                 "  VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,0,NULL,?16,?17)\n"
                                 "  ON CONFLICT(id) DO UPDATE SET\n"
                                 "  server_id=excluded.server_id, project_id=excluded.project_id,\n"
                                 "  activity_id=excluded.activity_id, task_id=excluded.task_id,\n"
                                 "  ticket_id=excluded.ticket_id, spent_on=excluded.spent_on,\n"
                                 "  seconds=excluded.seconds, notes=excluded.notes, billable=excluded.billable,\n"
                                 "  started_at=excluded.started_at, ended_at=excluded.ended_at,\n"
                                 "  parallel=excluded.parallel, locked=excluded.locked,\n"
                                 "  updated_at=excluded.updated_at, deleted=excluded.deleted, dirty=0, conflict=NULL");
  if (!stmt) return err(stmt.error());
  if (auto s = bind_entry(*stmt, entry); !s) return err(s.error());
  if (auto s = stmt->run(); !s) return err(s.error());
  return true;
}

}  // namespace qt::db
