// Stands in for the program in the self-contained-folder update test:
//   quorvia-time ENDPOINT PUBKEY CA_FILE LOG
// Appends its version (the VERSION file beside it) to LOG, checks for an
// update as an "app" copy, installs it into its own folder and restarts the
// executable at the path it was started from, as the shell's restart does.
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/linux/updater_linux.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  std::string folder = qt::platform::running_program_folder();
  std::ifstream in(folder + "/VERSION");
  std::stringstream version;
  version << in.rdbuf();
  std::ofstream log(argv[4], std::ios::app);
  log << version.str() << "\n" << std::flush;

  qt::platform::UpdaterConfig config;
  config.endpoint = argv[1];
  config.pubkey = argv[2];
  config.arch = "x86_64";
  config.current_version = version.str();
  config.bundle_type = "app";
  qt::platform::LinuxUpdaterOptions options;
  options.ca_file = argv[3];
  options.app_root = folder;
  auto updater = qt::platform::make_linux_updater(config, options);
  auto found = updater->check();
  if (!found) return log << "check failed: " << found.error() << "\n", 1;
  if (!*found) return log << "current\n", 0;
  auto done = updater->download_and_install(**found, nullptr);
  if (!done) return log << "install failed: " << done.error() << "\n", 1;
  log << "installed\n" << std::flush;
  std::string exe = folder + "/quorvia-time";
  pid_t pid;
  return posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) == 0 ? 0 : 3;
}
