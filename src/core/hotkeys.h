#pragma once
// The two global shortcuts: their defaults and their handlers.
#include <memory>
#include <string_view>

#include "core/hooks.h"
#include "core/managed.h"
#include "platform/events.h"
#include "platform/shortcuts.h"

namespace qt::core {

inline constexpr std::string_view default_hotkey = "Ctrl+Alt+T";
inline constexpr std::string_view default_show_hotkey = "CmdOrCtrl+Shift+E";

// The handlers hold the state weakly: the shortcut service they are given to
// is itself managed state.

// Start/stop: a press sends "hotkey" (no payload) to every window.
inline platform::GlobalShortcuts::Handler hotkey_handler(const AppHandle& app) {
  return [weak = std::weak_ptr<ManagedState>(app.state)](platform::ShortcutState state) {
    if (state != platform::ShortcutState::Pressed) return;
    AppHandle app{weak.lock()};
    if (auto events = app.try_get<platform::Events>()) events->emit("hotkey", nullptr);
  };
}

// Show/hide: a press toggles the popover.
inline platform::GlobalShortcuts::Handler show_hotkey_handler(const AppHandle& app) {
  return [weak = std::weak_ptr<ManagedState>(app.state)](platform::ShortcutState state) {
    if (state != platform::ShortcutState::Pressed) return;
    AppHandle app{weak.lock()};
    if (auto toggler = app.try_get<MainWindowToggler>()) toggler->toggle_main_window(app);
  };
}

}  // namespace qt::core
