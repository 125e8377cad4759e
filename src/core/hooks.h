#pragma once
// Optional hooks into parts of the desktop that set-up registers as managed
// state once they exist. Callers skip a hook that is not registered.
#include <string>
#include <vector>

#include "core/bubble_types.h"
#include "core/managed.h"

namespace qt::core {

// Re-reads "setting:tracker_enabled" and enables the tray's add-rule item.
class TrayMenuRefresher {
 public:
  virtual ~TrayMenuRefresher() = default;
  virtual void sync_tray_items(const AppHandle& app) = 0;
};

// Shows or hides the popover by the rules of the tray click.
class MainWindowToggler {
 public:
  virtual ~MainWindowToggler() = default;
  virtual void toggle_main_window(const AppHandle& app) = 0;
};

// Shows, focuses or creates the program's windows by the rules of the window
// catalogue. Creation failures are written to standard error, not returned.
class WindowOpener {
 public:
  virtual ~WindowOpener() = default;
  virtual void show_main_window(const AppHandle& app) = 0;
  virtual void open_settings_window(const AppHandle& app) = 0;
  virtual void open_welcome_window(const AppHandle& app) = 0;
  virtual void open_getstarted_window(const AppHandle& app) = 0;
  virtual void open_update_window(const AppHandle& app) = 0;
};

// The entry form beside the popover, and hiding the popover by command.
class FormWindows {
 public:
  virtual ~FormWindows() = default;
  virtual void set_form_open(const AppHandle& app, bool open) = 0;
  virtual void show_entry_form(const AppHandle& app, std::string payload) = 0;
  // Hides "main" (the bubbles follow); not recorded as a hide on focus loss.
  virtual void hide_main_window(const AppHandle& app) = 0;
};

// The bubble queue and its window.
class Notifications {
 public:
  virtual ~Notifications() = default;
  virtual void push(const AppHandle& app, core::Bubble bubble) = 0;
  virtual std::vector<core::Bubble> list(const AppHandle& app) = 0;
  virtual void resize(const AppHandle& app, double logical_height) = 0;
  virtual void dismiss(const AppHandle& app, const std::string& id) = 0;
  virtual void action(const AppHandle& app, const std::string& id, const std::string& action) = 0;
};

inline void sync_tray_items(const AppHandle& app) {
  if (auto hook = app.try_get<TrayMenuRefresher>()) hook->sync_tray_items(app);
}

}  // namespace qt::core
