#pragma once
#include <functional>
#include <string>

#include "platform/result.h"

namespace qt::platform {

enum class ShortcutState { Pressed, Released };

// System-wide keyboard shortcuts. Accelerators are modifier names and one key
// joined by "+" ("Ctrl+Alt+T", "CmdOrCtrl+Shift+E"; CmdOrCtrl is Ctrl here).
// Handlers run on the main thread.
class GlobalShortcuts {
 public:
  using Handler = std::function<void(ShortcutState)>;
  virtual ~GlobalShortcuts() = default;
  // Error: the service's text (the accelerator does not parse, or the system
  // refuses it, e.g. another program holds it).
  virtual Status register_shortcut(const std::string& accelerator, Handler handler) = 0;
  virtual Status unregister_shortcut(const std::string& accelerator) = 0;
  virtual bool is_registered(const std::string& accelerator) const = 0;
};

}  // namespace qt::platform
