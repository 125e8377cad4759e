#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/shortcuts.h"

namespace qt::platform {

// Accelerators in `refused` fail to register with "refused: <accelerator>";
// an empty accelerator or one ending in "+" fails as unparsable.
class FakeShortcuts : public GlobalShortcuts {
 public:
  Status register_shortcut(const std::string& accelerator, Handler handler) override {
    std::lock_guard lock(mu_);
    if (accelerator.empty() || accelerator.back() == '+')
      return err("invalid accelerator: " + accelerator);
    if (refused.count(accelerator)) return err("refused: " + accelerator);
    handlers_[accelerator] = std::move(handler);
    return {};
  }
  Status unregister_shortcut(const std::string& accelerator) override {
    std::lock_guard lock(mu_);
    handlers_.erase(accelerator);
    return {};
  }
  bool is_registered(const std::string& accelerator) const override {
    std::lock_guard lock(mu_);
    return handlers_.count(accelerator) > 0;
  }
  // Simulates the person pressing (then releasing) a registered shortcut.
  void press(const std::string& accelerator) {
    Handler h;
    {
      std::lock_guard lock(mu_);
      auto it = handlers_.find(accelerator);
      if (it == handlers_.end()) return;
      h = it->second;
    }
    h(ShortcutState::Pressed);
    h(ShortcutState::Released);
  }

  std::set<std::string> refused;

 private:
  mutable std::mutex mu_;
  std::map<std::string, Handler> handlers_;
};

}  // namespace qt::platform
