#pragma once
// The application run on a shell: single instance, the program's handlers,
// the event loop.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/setup.h"
#include "platform/shell.h"

namespace qt::app {

struct RunOptions {
  std::optional<std::filesystem::path> shots_dir;  // the asset scope's folder
  bool bench = false;  // milestones on standard error (scripts/bench-desktop.sh)
};

// Writes `message` to standard error and ends the process with 101.
[[noreturn]] void stop_start(const std::string& message);

// Claims the single instance (a handed-over start answers 0), notes a deep
// link of the command line, registers the command handler `invoke`, the
// window-event and scheme handlers, the quit step and set-up, and runs the
// event loop; answers the loop's exit code. A failed set-up ends the process
// with 101 and "Failed to setup app: ...".
int run_shell(const AppHandle& app, const ApplicationContext& context, const Services& services,
              const std::vector<std::string>& argv, platform::InvokeHandler invoke,
              const RunOptions& options);

}  // namespace qt::app
