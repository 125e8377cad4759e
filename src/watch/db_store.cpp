#include "watch/db_store.h"

namespace qt::watch {

namespace {

std::optional<std::string> setting(db::Connection& conn, const char* name) {
  auto value = db::meta_get(conn, db::setting_key(name));
  return value.ok() ? *value : std::nullopt;
}

db::ActivityRow row_of(const ActivityBlock& b) {
  db::ActivityRow row;
  row.id = b.id;
  row.app_key = b.app_key;
  row.app = b.app;
  row.title = b.title;
  row.url = b.url;
  row.keys = b.keys;
  row.clicks = b.clicks;
  row.started_at = b.started_at;
  row.ended_at = b.ended_at;
  return row;
}

}  // namespace

void write_activity_block(db::Connection& conn, ActivityBlock& block) {
  if (block.id == 0) {
    auto id = db::insert_activity_block(conn, row_of(block));
    if (id.ok()) block.id = *id;
  } else {
    (void)db::update_activity_block(conn, row_of(block));
  }
  block.flushed_at = block.ended_at;
}

std::optional<TickReads> DbSamplerStore::read_tick() {
  auto guard = db_.lock();
  if (!guard.ok()) return std::nullopt;
  auto& conn = guard->conn();
  TickReads r;
  r.activity_enabled = setting(conn, "activity_enabled");
  r.activity_detail = setting(conn, "activity_detail");
  r.activity_input = setting(conn, "activity_input");
  r.idle_minutes = setting(conn, "idle_minutes");
  if (auto keys = db::blocked_app_keys(conn); keys.ok()) r.blocked.insert(keys->begin(), keys->end());
  if (auto tab = db::meta_get(conn, "browser_tab"); tab.ok()) r.browser_tab = *tab;
  return r;
}

bool DbSamplerStore::put_current_app(const std::string& app_key, const std::string& app) {
  auto guard = db_.lock();
  if (!guard.ok()) return false;
  if (!db::meta_put(guard->conn(), "activity_current_app", app_key).ok()) return false;
  return db::meta_put(guard->conn(), "activity_current_app_name", app).ok();
}

bool DbSamplerStore::write_block(ActivityBlock& block) {
  auto guard = db_.lock();
  if (!guard.ok()) return false;
  write_activity_block(guard->conn(), block);
  return true;
}

void DbSamplerStore::purge_activity_before(std::int64_t cutoff) {
  auto guard = db_.lock();
  if (!guard.ok()) return;
  auto stmt = db::Statement::prepare(guard->conn(), "DELETE FROM activity WHERE ended_at < ?1");
  if (!stmt.ok() || !stmt->bind(1, static_cast<int64_t>(cutoff)).ok()) return;
  (void)stmt->run();
}

}  // namespace qt::watch
