#pragma once
// One desktop instance per identifier and user: GApplication on the session
// bus hands a later start's command line over; a lock file in the runtime
// folder keeps a single instance where no bus can be reached.
#include <string>
#include <vector>

#include "platform/shell.h"

typedef struct _GApplication GApplication;

namespace qt::platform {

class SingleInstance {
 public:
  SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  Result<InstanceRole> claim(const std::string& identifier, const std::vector<std::string>& argv,
                             SecondInstanceHandler handler);
  // Gives up the bus name and the lock, so a new process can take them.
  void release();

 private:
  static int on_command_line(GApplication* app, void* command_line, void* self);
  std::string identifier_;
  GApplication* app_ = nullptr;
  bool on_bus_ = false;
  int lock_fd_ = -1;
  SecondInstanceHandler handler_;
};

// The folder for the lock file: $XDG_RUNTIME_DIR when it is an absolute
// folder, else /tmp/quorvia-time-$UID (created 0700, refused unless it is
// ours and private).
Result<std::string> runtime_folder();

}  // namespace qt::platform
