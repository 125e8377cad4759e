#pragma once
// The time of the latest user action that asked for a window (a tray click,
// a shortcut, a second start), so the window can be presented with it and a
// window manager's focus-stealing prevention lets it take the focus.
#include <cstdint>

namespace qt::platform {

// X server time (milliseconds, wrapping); 0 is ignored.
void note_user_time(uint32_t time);
// 0 while nothing was noted.
uint32_t user_time();

}  // namespace qt::platform
