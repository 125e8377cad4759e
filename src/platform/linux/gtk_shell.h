#pragma once
// The desktop shell on GTK 3 and WebKitGTK 4.1. Only the desktop mode links
// this: creating it initialises GTK and opens the display.
#include <memory>

#include "platform/opener.h"
#include "platform/shell.h"

namespace qt::platform {

// The display backend is chosen before (choose_display_backend, at the
// start). Error: GTK could not be initialised (no display). `opener` opens the links
// that pages may not navigate to and must outlive the shell.
Result<std::unique_ptr<Shell>> make_gtk_shell(ShellOptions options, Opener& opener);

}  // namespace qt::platform
