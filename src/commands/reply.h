#pragma once
// Building replies: compact JSON text from results, error texts passed on.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "db/records.h"
#include "db/store.h"
#include "commands/params.h"

namespace qt::commands {

inline Reply null_reply() { return std::string("null"); }

inline Reply status_reply(const Status& s) {
  if (!s) return err(s.error());
  return null_reply();
}

// A JSON value as compact text; a value that cannot be written (text that
// is not UTF-8) answers the writer's error text.
template <class J>
Reply json_reply(const J& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    return err(e.what());
  }
}

// Records, lists of records and optional records in their JSON forms.
template <class T>
Reply records_reply(const Result<T>& r) {
  if (!r) return err(r.error());
  return db::to_json_text(*r);
}

// Runs `f` on the connection under the Db lock; a poisoned lock answers
// "The local store is unavailable." and runs nothing.
template <class F>
auto with_store(db::Db& db, F&& f) -> decltype(f(std::declval<db::Connection&>())) {
  auto guard = db.lock();
  if (!guard) return err(guard.error());
  return f(guard->conn());
}

}  // namespace qt::commands
