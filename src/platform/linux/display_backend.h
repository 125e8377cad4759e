#pragma once
// Which of GDK's backends the desktop process runs on. The key grabs, the
// activity probes and the capture speak X11, so the windows go to the same X
// display whenever one answers (in a Wayland session that is XWayland); only
// where there is none do they go to the Wayland compositor.
#include <gio/gio.h>

#include <string>
#include <vector>

namespace qt::platform {

// True when DISPLAY names an X server that accepts a connection.
bool x_display_reachable();

// Before GTK starts, on the main thread before any other: when an X display
// answers, GDK is held to its X11 backend, in this process and, through
// GDK_BACKEND, in WebKit's web processes (which start their own GDK and would
// otherwise open the Wayland display). Else GDK makes its own choice. Returns
// whether X11 was chosen.
bool choose_display_backend();
// The same with the answer given; for tests.
bool apply_display_backend(bool x_reachable);

// The environment for a process the program starts itself (a browser, a
// restart, a helper): this process's, with GDK_BACKEND as it was before the
// choice above.
class ChildEnvironment {
 public:
  ChildEnvironment();
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;
  // NULL-terminated "NAME=value" texts, valid while this object lives.
  char** envp() { return ptrs_.data(); }

 private:
  std::vector<std::string> vars_;
  std::vector<char*> ptrs_;
};

// Gives a launch context the same GDK_BACKEND as ChildEnvironment.
void restore_child_backend(GAppLaunchContext* context);

}  // namespace qt::platform
