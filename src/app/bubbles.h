#pragma once
// The bubble queue, the settings destination, and the "notify" window that
// shows the bubbles beside the popover.
#include <optional>
#include <string>
#include <vector>

#include "core/bubble_types.h"
#include "core/managed.h"

namespace qt::app {

using core::Action;
using core::Bubble;
using core::SettingsGoto;
using core::SettingsGotoSlot;

struct NotificationClosed {
  std::string id;
  std::string kind;
  std::optional<std::string> action;
};
nlohmann::ordered_json notification_closed_to_json(const NotificationClosed& c);

// Queue operations (main thread).
void push_bubble(const core::AppHandle& app, Bubble bubble);
std::vector<Bubble> list_bubbles(const core::AppHandle& app);
std::optional<Bubble> remove_bubble(const core::AppHandle& app, const std::string& id);
void dismiss_bubble(const core::AppHandle& app, const std::string& id);
void handle_bubble_action(const core::AppHandle& app, const std::string& id, const std::string& action);
void resize_notify_window(const core::AppHandle& app, double logical_height);
void sync_notify_window(const core::AppHandle& app);

void emit_settings_goto(const core::AppHandle& app, const SettingsGoto& destination);

// The "notify" window's place.
struct NotifyTarget {
  double x = 0;
  double y = 0;
};
std::optional<NotifyTarget> notify_window_target(const core::AppHandle& app);
void position_notify_window(const core::AppHandle& app, double dy);
void slide_notify_window(const core::AppHandle& app);
// Slides a visible "notify" window to its new target.
void follow_notify_window(const core::AppHandle& app);

}  // namespace qt::app
