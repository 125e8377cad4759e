#pragma once
// Where a browser's native-messaging registration lives, whether it is there,
// and writing or removing it. A registration is a copy of the family's
// manifest (kept in the data folder) in each of the browser's manifest folders
// under the home folder.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/browsers.h"
#include "bridge/env.h"
#include "db/records.h"
#include "platform/result.h"

namespace qt::bridge {

// "chrome-extension://<id>/" for each Chromium identifier, in order.
std::vector<std::string> chrome_allowed_origins();

// The family manifest as written: compact JSON, members in key order.
std::string manifest_text(BrowserFamily family, const std::string& exe_path);

// The family manifest in the data folder (empty or one path): empty when the
// row has no Linux manifest folder or there is no data folder.
std::vector<std::string> manifest_paths(const Browser& row, const Env& env);

// The registration files: <home>/<dir>/<host name>.json per Linux manifest folder.
std::vector<std::string> registration_paths(const Browser& row, const Env& env);

// The first of the row's `linux_exe_names` found on PATH, as a full path.
std::optional<std::string> find_browser_exe(const Browser& row, const Env& env);

// A registration file of the row exists.
bool is_bridge_registered(const Browser& row, const Env& env);

bool browser_is_listed(const Browser& row, const Env& env);

// The row's line of the browser list; `installUrl` is always a text.
db::BrowserInfo browser_info(const Browser& row, const Env& env);

Status bridge_connect(const std::string& id, const Env& env);
Status bridge_disconnect(const std::string& id, const Env& env);

// Rewrites, for the running executable, the family manifest and the existing
// registration files of every registered browser. Failures go to standard
// error as one line per browser; it never fails.
void refresh_bridge_manifests(const Env& env);
void refresh_bridge_manifests();

}  // namespace qt::bridge
