#pragma once
// The application run on a shell: single instance, the program's handlers,
// the event loop.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/setup.h"
#include "platform/failure_dialog.h"
#include "platform/shell.h"

namespace qt::app {

// How long the quit step waits for the sign-in's keyring work still to do.
inline constexpr std::chrono::seconds kQuitKeyringWait{10};

struct RunOptions {
  std::optional<std::filesystem::path> shots_dir;  // the asset scope's folder
  bool bench = false;  // milestones on standard error (scripts/bench-desktop.sh)
  // Where a failed start says why (nothing: standard error only).
  std::shared_ptr<platform::FailureDialog> failure_dialog;
};

// Says why the start cannot go on: `message` as one line on standard error,
// then in `dialog` (when there is one and it can be shown, so not without a
// display) until the person closes it, with the store's path when the store
// is at fault.
void report_start_failure(const std::string& message, platform::FailureDialog* dialog,
                          const std::optional<std::filesystem::path>& store = std::nullopt);

// report_start_failure, then the process ends with 101.
[[noreturn]] void stop_start(const std::string& message, platform::FailureDialog* dialog = nullptr,
                             const std::optional<std::filesystem::path>& store = std::nullopt);

// Claims the single instance (a handed-over start answers 0), notes a deep
// link of the command line, registers the command handler `invoke`, the
// window-event and scheme handlers, the quit step and set-up, and runs the
// event loop; answers the loop's exit code. A failed set-up ends the process
// with 101 and "Failed to setup app: ...", told in the options' failure
// dialog first; while that is up the program's handlers stand still, a later
// start brings the dialog forward and an exit request ends the process.
int run_shell(const core::AppHandle& app, const ApplicationContext& context, const Services& services,
              const std::vector<std::string>& argv, platform::InvokeHandler invoke,
              const RunOptions& options);

}  // namespace qt::app
