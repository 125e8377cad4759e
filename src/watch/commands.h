#pragma once
// Bodies of the activity commands. None of them fails or touches the store.
#include <mutex>  // before managed.h, which uses std::unique_lock without it
#include <optional>

#include <nlohmann/json.hpp>

#include "core/managed.h"

namespace qt::watch {

struct ActivitySupport {
  bool foreground = false;
  bool titles = false;
  bool input = false;
};

struct ActivityPermission {
  std::optional<bool> titles;  // absent: no permission is involved
};

// {"foreground", "titles", "input"} in that order.
nlohmann::ordered_json activity_support_to_json(const ActivitySupport& support);
// {"titles": bool or null}.
nlohmann::ordered_json activity_permission_to_json(const ActivityPermission& permission);

// "activity_open_apps": JSON array of application names (never fails; an
// empty array without a desktop).
nlohmann::json activity_open_apps(const qt::core::AppHandle& app);

// "activity_current": the published block with its keys in name order ("app",
// "appKey", "startedAt", "title", "url"), or null when no block is open or the
// slot is not registered.
nlohmann::json activity_current(const qt::core::AppHandle& app);

// "idle_seconds": whole seconds since the last input, or null when the desktop
// cannot tell.
nlohmann::json idle_seconds(const qt::core::AppHandle& app);

// "activity_support": what this desktop really offers right now (all false
// without an X display).
ActivitySupport activity_support(const qt::core::AppHandle& app);

// "activity_permission": no permission is involved here, so {"titles": null}.
ActivityPermission activity_permission(const qt::core::AppHandle& app);

}  // namespace qt::watch
