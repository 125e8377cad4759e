#pragma once
// What the bridge reads from the process's surroundings, injectable for tests.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace qt::bridge {

struct Env {
  std::optional<std::string> home;      // the home folder; registrations live under it
  std::optional<std::string> data_dir;  // the program's data folder; family manifests
  std::string path;                     // PATH, searched for browser executables
  std::function<Result<std::string>()> exe_path;  // the running executable
  std::function<std::int64_t()> now;              // Unix seconds, 0 before 1970

  // HOME, the shared data-folder resolver, PATH, /proc/self/exe, the system clock.
  static Env from_process();
};

// The running executable's path from /proc/self/exe; the system's text on failure.
Result<std::string> own_exe_path();

// The system clock in whole Unix seconds; 0 when it reads before 1970.
std::int64_t unix_now();

}  // namespace qt::bridge
