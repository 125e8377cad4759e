#include "platform/linux/x11_time.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace qt::platform {

uint32_t x11_server_time_now() {
  // A window of our own that hears its property changes: the server stamps
  // the change, and GDK reads the stamp back.
  static GdkWindow* probe = nullptr;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return 0;
  if (!probe) {
    GdkWindowAttr attr{};
    attr.wclass = GDK_INPUT_ONLY;
    attr.window_type = GDK_WINDOW_TOPLEVEL;
    attr.x = attr.y = -100;
    attr.width = attr.height = 1;
    attr.event_mask = GDK_PROPERTY_CHANGE_MASK;
    probe = gdk_window_new(nullptr, &attr, GDK_WA_X | GDK_WA_Y);
    if (!probe) return 0;
  }
  return gdk_x11_get_server_time(probe);
}

}  // namespace qt::platform
