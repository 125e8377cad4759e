#pragma once
// The X server's time, for requests that come without an event time (a
// second start, a StatusNotifier host's activation over the bus).
#include <cstdint>

namespace qt::platform {

// Main thread. 0 when the display is not an X display.
uint32_t x11_server_time_now();

}  // namespace qt::platform
