#pragma once
#include "db/store.h"
#include "core/managed.h"

namespace qt::core {

// "setting:onboarding_done" is exactly "1". True when the store is not
// registered or its lock is poisoned; false when the read fails or finds nothing.
inline bool onboarding_done(const AppHandle& app) {
  auto db = app.try_get<db::Db>();
  if (!db) return true;
  auto guard = db->lock();
  if (!guard) return true;
  auto value = db::meta_get(guard->conn(), "setting:onboarding_done");
  return value && *value && **value == "1";
}

}  // namespace qt::core
