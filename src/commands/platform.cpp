// Platform support, idle time, open applications and the browser bridge.
#include "bridge/commands.h"
#include "commands/bodies.h"
#include "commands/dispatch.h"
#include "commands/reply.h"
#include "platform/opener.h"
#include "shot/capture.h"
#include "shot/shots_dir.h"
#include "watch/commands.h"

namespace qt::commands {

Reply shot_support(App app) { return json_reply(nlohmann::json(shot::shot_support(app))); }

// An X server asks no permission to read the screen, so there is none to ask for.
Reply shot_permission(App) { return null_reply(); }

Reply shot_dir(App app) {
  auto dir = shot::shot_dir(app);
  if (!dir) return err(dir.error());
  return json_reply(nlohmann::json(*dir));
}

Reply activity_support(App app) { return json_reply(watch::activity_support_to_json(watch::activity_support(app))); }

Reply activity_permission(App app) {
  return json_reply(watch::activity_permission_to_json(watch::activity_permission(app)));
}

Reply activity_open_apps(App app) { return json_reply(watch::activity_open_apps(app)); }

Reply activity_current(App app) {
  // Never rejects: a block that cannot be written counts as none.
  auto reply = json_reply(watch::activity_current(app));
  return reply ? reply : null_reply();
}

Reply idle_seconds(App app) { return json_reply(watch::idle_seconds(app)); }

Reply bridge_browsers(App) { return db::to_json_text(bridge::bridge_browsers()); }

Reply bridge_connect(App, std::string browser) { return status_reply(bridge::bridge_connect(browser)); }

Reply bridge_disconnect(App, std::string browser) { return status_reply(bridge::bridge_disconnect(browser)); }

Reply bridge_open_install(App app, std::string browser) {
  auto opener = app.try_get<platform::Opener>();
  if (!opener) return err(command_not_available_text("bridge_open_install"));
  return status_reply(bridge::bridge_open_install(*opener, browser));
}

namespace {
template <class J>
Reply json_result_reply(const Result<J>& r) {
  if (!r) return err(r.error());
  return json_reply(*r);
}
}  // namespace

Reply bridge_last_tab(Db db) { return json_result_reply(bridge::bridge_last_tab(db)); }

Reply bridge_open_tabs(Db db) { return json_result_reply(bridge::bridge_open_tabs(db)); }

}  // namespace qt::commands
