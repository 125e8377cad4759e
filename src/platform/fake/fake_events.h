#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/events.h"

namespace qt::platform {

// Records every event; `window` is empty for events sent to all windows,
// `text` the payload as it goes out (keys in their written order).
class FakeEvents : public Events {
 public:
  struct Sent {
    std::string window;
    std::string event;
    nlohmann::json payload;
    std::string text;
  };

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mu_);
    sent_.push_back({"", event, payload, payload.dump()});
  }
  void emit_to(const std::string& window, const std::string& event,
               const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mu_);
    sent_.push_back({window, event, payload, payload.dump()});
  }

  std::vector<Sent> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    sent_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<Sent> sent_;
};

}  // namespace qt::platform
