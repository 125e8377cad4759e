// Recorded activity and screenshots in the store.
#include "commands/bodies.h"
#include "commands/reply.h"
#include "shot/shots_dir.h"

namespace qt::commands {

Reply activity_for_range(Db db, std::int64_t from, std::int64_t to) {
  return with_store(db, [&](db::Connection& c) { return records_reply(db::activity_for_range(c, from, to)); });
}

Reply activity_app_list(Db db) {
  return with_store(db, [](db::Connection& c) { return records_reply(db::activity_app_list(c)); });
}

Reply activity_block_app(App app, Db db, std::string app_key, std::string app_name, bool blocked) {
  auto paths = with_store(db, [&](db::Connection& c) { return db::activity_block_app(c, app_key, app_name, blocked); });
  if (!paths) return err(paths.error());
  // Files go after the lock is released, so the sampler is not held up.
  shot::delete_shot_files(app, *paths);
  return null_reply();
}

Reply activity_clear_all(Db db) {
  return with_store(db, [](db::Connection& c) { return status_reply(db::activity_clear_all(c)); });
}

Reply shots_for_range(Db db, std::int64_t from, std::int64_t to) {
  return records_reply(shot::shots_for_range(db, from, to));
}

Reply shots_clear_all(App app, Db db) { return status_reply(shot::shots_clear_all(app, db)); }

}  // namespace qt::commands
