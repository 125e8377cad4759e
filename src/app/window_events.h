#pragma once
// The window-event handler of the whole program: detaching and re-attaching
// the popover by drag, the drag watcher, hiding on focus loss, size memory,
// close-to-hide and the tray icon following the theme.
#include <cstdint>
#include <optional>

#include "app/state.h"
#include "platform/shell.h"

namespace qt::app {

void on_window_event(const core::AppHandle& app, platform::WindowEvent& event);

void set_detached(const core::AppHandle& app, bool detached);
// "window-framed" and the entry form re-placed, when "main" exists.
void emit_window_framed(const core::AppHandle& app, bool detached);
// Starts the drag watcher unless one runs.
void watch_mouse_release(const core::AppHandle& app);
// Waits (30 ms polls, at most 20 s) for the primary button to be released.
void await_mouse_release(const core::AppHandle& app);
void mark_main_hidden(const core::AppHandle& app);
// Stores the size; true when it differs from the stored one (or none was).
bool record_window_size(const core::AppHandle& app, uint32_t width, uint32_t height);
std::optional<Instant> last_resize_at(const core::AppHandle& app);

}  // namespace qt::app
