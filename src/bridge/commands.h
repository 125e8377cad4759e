#pragma once
// Bodies of the bridge commands, for the command interface to call.
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/env.h"
#include "db/records.h"
#include "bridge/manifests.h"
#include "platform/opener.h"
#include "platform/result.h"

namespace qt::db {
class Db;
}

namespace qt::bridge {

// Tabs older than this many seconds are no longer reported as open.
inline constexpr std::int64_t kOpenTabsFreshSeconds = 1800;

// The listed browsers in table order, each as a BrowserInfo. Never fails.
std::vector<db::BrowserInfo> bridge_browsers(const Env& env = Env::from_process());

// bridge_connect(id, env) and bridge_disconnect(id, env) are in manifests.h;
// these use the process's environment. Errors: "Unknown browser.", "That
// browser is not available on this system.", "Could not locate this
// application: {}" or the system's text.
Status bridge_connect(const std::string& browser);
Status bridge_disconnect(const std::string& browser);

// Starts the browser with its install page (argument vector, no shell), else
// opens the page with the default handler. "Unknown browser." or
// "Could not open your browser: {}".
Status bridge_open_install(platform::Opener& opener, const std::string& browser,
                           const Env& env = Env::from_process());

// The stored "browser_tab" as JSON, or null when absent or unreadable.
Result<nlohmann::ordered_json> bridge_last_tab(db::Db& db);

// The stored tab list while it is at most 30 minutes old, else [].
Result<nlohmann::ordered_json> bridge_open_tabs(db::Db& db, const Env& env = Env::from_process());

}  // namespace qt::bridge
