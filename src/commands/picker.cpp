// Picker cache, tracking rules and learned picks.
#include "commands/bodies.h"
#include "commands/reply.h"

namespace qt::commands {

Reply cache_put(Db db, std::string kind, std::vector<db::CacheRow> rows) {
  // One transaction under one hold of the lock: readers see the old list or the new one.
  return with_store(db, [&](db::Connection& c) { return status_reply(db::cache_put(c, kind, rows)); });
}

Reply cache_get(Db db, std::string kind) {
  return with_store(db, [&](db::Connection& c) { return records_reply(db::cache_get(c, kind)); });
}

Reply tracker_rules(Db db) {
  return with_store(db, [](db::Connection& c) { return records_reply(db::tracker_rules(c)); });
}

Reply tracker_rule_save(Db db, db::TrackerRule rule) {
  return with_store(db, [&](db::Connection& c) { return status_reply(db::tracker_rule_save(c, rule)); });
}

Reply tracker_rule_delete(Db db, std::string id) {
  return with_store(db, [&](db::Connection& c) { return status_reply(db::tracker_rule_delete(c, id)); });
}

Reply activity_learned(Db db, std::string app_key) {
  return with_store(db, [&](db::Connection& c) { return records_reply(db::activity_learned(c, app_key)); });
}

Reply activity_learn_put(Db db, db::LearnedPick pick) {
  return with_store(db, [&](db::Connection& c) { return status_reply(db::activity_learn_put(c, pick)); });
}

}  // namespace qt::commands
