#pragma once
// The updater on Linux: libcurl over HTTPS only, minisign through libsodium,
// and the installers of the two package kinds this program ships as:
//   "deb"  the verified package goes to `apt-get install` behind the system's
//          privilege prompt (pkexec); the person is asked for a password
//   "app"  the self-contained folder the program runs from is replaced by the
//          package's folder in one atomic exchange
// Any other kind cannot install. The running program is never ended: the
// page offers the restart.
#include <memory>
#include <string>
#include <vector>

#include "platform/updater.h"

namespace qt::platform {

struct LinuxUpdaterOptions {
  // Trusted certificates in place of the system's store (tests only).
  std::string ca_file;
  // The self-contained folder and the executable's file name in it ("app").
  std::string app_root;
  std::string exe_name = "quorvia-time";
  // Runs the package manager with the person's consent ("deb").
  std::vector<std::string> privilege_command = {"pkexec"};
  // Where the private download folder is made; empty: $XDG_RUNTIME_DIR, else /tmp.
  std::string download_parent;
  std::string user_agent = "quorvia-time-updater";
};

// The self-contained folder of the running program: the folder of its
// executable, as it was at start.
std::string running_program_folder();

std::shared_ptr<Updater> make_linux_updater(UpdaterConfig config, LinuxUpdaterOptions options);

}  // namespace qt::platform
