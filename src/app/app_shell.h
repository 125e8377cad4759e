#pragma once
// What the desktop hands the shell: the scheme handler, the window-event
// handler, and the ready step that makes the configured windows and runs set-up.
#include <filesystem>
#include <optional>
#include <string>

#include "app_config.h"
#include "app/assets.h"
#include "app/setup.h"
#include "app/window_events.h"
#include "platform/shell.h"

namespace qt::app {

// "app" requests from the embedded set under `csp`; "asset" requests from the
// screenshots folder only.
platform::SchemeResponse answer_scheme_request(const AssetSet& assets, const std::string& csp,
                                               const std::optional<std::filesystem::path>& shots_dir,
                                               const platform::SchemeRequest& request);


// The ready step: the configured windows, hidden, then set-up. An error is
// the text the program stops with ("Failed to setup app: ..." included).
Status on_ready(const core::AppHandle& app, const config::AppConfig& config, const Services& services);

}  // namespace qt::app
