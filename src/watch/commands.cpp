#include "watch/commands.h"

#include "platform/activity.h"
#include "watch/current_block.h"

namespace qt::watch {

nlohmann::ordered_json activity_support_to_json(const ActivitySupport& support) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["foreground"] = support.foreground;
  j["titles"] = support.titles;
  j["input"] = support.input;
  return j;
}

nlohmann::ordered_json activity_permission_to_json(const ActivityPermission& permission) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (permission.titles)
    j["titles"] = *permission.titles;
  else
    j["titles"] = nullptr;
  return j;
}

nlohmann::json activity_open_apps(const qt::core::AppHandle& app) {
  nlohmann::json list = nlohmann::json::array();
  auto services = app.try_get<qt::platform::ActivityServices>();
  if (!services || !services->probe) return list;
  for (auto& name : services->probe->open_apps()) list.push_back(name);
  return list;
}

nlohmann::json activity_current(const qt::core::AppHandle& app) {
  auto slot = app.try_get<CurrentBlockSlot>();
  if (!slot) return nullptr;
  auto block = read_current_block(*slot);
  if (!block) return nullptr;
  // nlohmann::json keeps object keys sorted, which is the name order wanted here.
  return nlohmann::json{{"appKey", block->appKey},
                        {"app", block->app},
                        {"title", block->title},
                        {"url", block->url},
                        {"startedAt", block->startedAt}};
}

nlohmann::json idle_seconds(const qt::core::AppHandle& app) {
  auto services = app.try_get<qt::platform::ActivityServices>();
  if (!services || !services->idle) return nullptr;
  auto ms = services->idle->idle_ms();
  if (!ms) return nullptr;
  return *ms / 1000;
}

ActivitySupport activity_support(const qt::core::AppHandle& app) {
  ActivitySupport support;
  auto services = app.try_get<qt::platform::ActivityServices>();
  if (!services) return support;
  if (services->probe && services->probe->available()) {
    support.foreground = true;
    support.titles = true;
  }
  support.input = services->input && services->input->available();
  return support;
}

ActivityPermission activity_permission(const qt::core::AppHandle&) { return {}; }

}  // namespace qt::watch
