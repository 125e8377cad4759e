#include "platform/linux/display_backend.h"

#include <gdk/gdk.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

extern char** environ;

namespace qt::platform {
namespace {

constexpr char kBackendVar[] = "GDK_BACKEND";

// Set once, before any other thread runs: whether GDK_BACKEND was replaced,
// and the value it had (none when it was unset).
bool g_replaced = false;
std::optional<std::string> g_person_backend;

}  // namespace

bool x_display_reachable() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  xcb_connection_t* c = xcb_connect(display, nullptr);
  bool ok = c && !xcb_connection_has_error(c);
  if (c) xcb_disconnect(c);
  return ok;
}

bool choose_display_backend() { return apply_display_backend(x_display_reachable()); }

bool apply_display_backend(bool x_reachable) {
  if (!x_reachable) return false;
  // A value that is our own from an earlier call is not the person's.
  const char* before = std::getenv(kBackendVar);
  if (!g_replaced || !before || std::strcmp(before, "x11") != 0) {
    g_person_backend = before ? std::optional<std::string>(before) : std::nullopt;
    g_replaced = true;
  }
  setenv(kBackendVar, "x11", 1);
  // GDK keeps a copy of the list and drops the one before without freeing it: tell it once.
  static bool gdk_told = false;
  if (!gdk_told) gdk_set_allowed_backends("x11");
  gdk_told = true;
  return true;
}

ChildEnvironment::ChildEnvironment() {
  const std::size_t name_len = std::strlen(kBackendVar);
  for (char** e = environ; e && *e; ++e) {
    bool is_backend = std::strncmp(*e, kBackendVar, name_len) == 0 && (*e)[name_len] == '=';
    if (is_backend && g_replaced) continue;
    vars_.emplace_back(*e);
  }
  if (g_replaced && g_person_backend) vars_.push_back(std::string(kBackendVar) + "=" + *g_person_backend);
  for (auto& v : vars_) ptrs_.push_back(v.data());
  ptrs_.push_back(nullptr);
}

void restore_child_backend(GAppLaunchContext* context) {
  if (!context || !g_replaced) return;
  if (g_person_backend)
    g_app_launch_context_setenv(context, kBackendVar, g_person_backend->c_str());
  else
    g_app_launch_context_unsetenv(context, kBackendVar);
}

}  // namespace qt::platform
