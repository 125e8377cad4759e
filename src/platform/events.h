#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace qt::platform {

// Named events from the native side to the web views. Sends that fail are
// ignored, so neither call reports anything. Payload objects keep the order
// their keys were written in, up to what the page receives.
class Events {
 public:
  virtual ~Events() = default;
  // To every window.
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
  // To the one window with this label ("main", "notify", "entry", ...).
  virtual void emit_to(const std::string& window, const std::string& event,
                       const nlohmann::ordered_json& payload) = 0;
};

}  // namespace qt::platform
