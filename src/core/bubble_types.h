#pragma once
// Notification bubbles and the settings destination, as the web interface
// and the native side exchange them.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qt::core {

struct Action {
  std::string id;
  std::string label;
  bool primary = false;
  std::optional<std::string> target;
};

struct Bubble {
  std::string id;
  std::string kind;
  std::string title;
  std::string body;
  std::vector<Action> actions;
  std::optional<std::uint64_t> fadeMs;
};

struct SettingsGoto {
  std::string tab;
  std::optional<std::string> term;
  bool newRule = false;
};

// Managed state: the one pending settings destination.
struct SettingsGotoSlot {
  std::mutex mu;
  std::optional<SettingsGoto> value;
};

inline nlohmann::ordered_json action_to_json(const Action& a) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = a.id;
  j["label"] = a.label;
  j["primary"] = a.primary;
  j["target"] = a.target ? nlohmann::ordered_json(*a.target) : nlohmann::ordered_json(nullptr);
  return j;
}

inline nlohmann::ordered_json bubble_to_json(const Bubble& b) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = b.id;
  j["kind"] = b.kind;
  j["title"] = b.title;
  j["body"] = b.body;
  j["actions"] = nlohmann::ordered_json::array();
  for (const auto& a : b.actions) j["actions"].push_back(action_to_json(a));
  j["fadeMs"] = b.fadeMs ? nlohmann::ordered_json(*b.fadeMs) : nlohmann::ordered_json(nullptr);
  return j;
}

inline nlohmann::ordered_json settings_goto_to_json(const SettingsGoto& g) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["tab"] = g.tab;
  j["term"] = g.term ? nlohmann::ordered_json(*g.term) : nlohmann::ordered_json(nullptr);
  j["newRule"] = g.newRule;
  return j;
}

}  // namespace qt::core
