#pragma once
// Global shortcuts as key grabs on the X root window. Events arrive on a
// connection of our own, watched from the main loop, so handlers run on the
// main thread.
#include <memory>
#include <string>

#include "platform/shortcuts.h"

namespace qt::platform {

// Error: the X display cannot be opened.
Result<std::unique_ptr<GlobalShortcuts>> make_x11_shortcuts();

// An accelerator as X sees it; exposed for tests.
struct X11Accelerator {
  unsigned modifiers = 0;  // X modifier mask (ShiftMask, ControlMask, Mod1Mask, Mod4Mask)
  unsigned long keysym = 0;
  bool operator==(const X11Accelerator&) const = default;
};
// The accelerator as a person reads it here: CmdOrCtrl is "Ctrl", the logo key
// "Super"; everything else stays as written. Used in the registration errors.
std::string readable_accelerator(const std::string& accelerator);
// Error: "invalid accelerator `{}`: {}".
Result<X11Accelerator> parse_x11_accelerator(const std::string& accelerator);

}  // namespace qt::platform
