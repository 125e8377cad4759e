#include "app/bubbles.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/placement.h"
#include "app/state.h"
#include "app/windows.h"
#include "core/onboarding.h"
#include "platform/events.h"

namespace qt::app {
namespace {

std::atomic<uint64_t> bubble_counter{0};

std::shared_ptr<platform::Window> notify_window(const core::AppHandle& app) { return get_window(app, "notify"); }

// Payloads go out with their keys in the records' field order.
void emit(const core::AppHandle& app, const std::string& event, const nlohmann::ordered_json& payload) {
  if (auto events = app.try_get<platform::Events>()) events->emit(event, payload);
}

void emit_notification_closed(const core::AppHandle& app, const Bubble& b, std::optional<std::string> action) {
  emit(app, "notification-closed", notification_closed_to_json({b.id, b.kind, std::move(action)}));
}

bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

}  // namespace

nlohmann::ordered_json notification_closed_to_json(const NotificationClosed& c) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = c.id;
  j["kind"] = c.kind;
  j["action"] = c.action ? nlohmann::ordered_json(*c.action) : nlohmann::ordered_json(nullptr);
  return j;
}

void push_bubble(const core::AppHandle& app, Bubble bubble) {
  bubble.id = "n" + std::to_string(bubble_counter.fetch_add(1));
  if (auto queue = app.try_get<BubbleQueue>()) {
    queue->with([&](std::vector<Bubble>& q) {
      auto same = std::find_if(q.begin(), q.end(), [&](const Bubble& b) { return b.kind == bubble.kind; });
      if (same != q.end())
        *same = std::move(bubble);
      else
        q.push_back(std::move(bubble));
      while (q.size() > 5) q.erase(q.begin());
    });
  }
  sync_notify_window(app);
}

std::vector<Bubble> list_bubbles(const core::AppHandle& app) {
  std::vector<Bubble> copy;
  if (auto queue = app.try_get<BubbleQueue>()) queue->with([&](std::vector<Bubble>& q) { copy = q; });
  return copy;
}

std::optional<Bubble> remove_bubble(const core::AppHandle& app, const std::string& id) {
  std::optional<Bubble> removed;
  if (auto queue = app.try_get<BubbleQueue>()) {
    queue->with([&](std::vector<Bubble>& q) {
      auto it = std::find_if(q.begin(), q.end(), [&](const Bubble& b) { return b.id == id; });
      if (it == q.end()) return;
      removed = std::move(*it);
      q.erase(it);
    });
  }
  return removed;
}

void sync_notify_window(const core::AppHandle& app) {
  auto bubbles = list_bubbles(app);
  auto window = notify_window(app);
  if (!window) return;
  if (bubbles.empty()) {
    (void)window->hide();
    return;
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& b : bubbles) list.push_back(bubble_to_json(b));
  emit(app, "notifications", list);
}

void dismiss_bubble(const core::AppHandle& app, const std::string& id) {
  auto removed = remove_bubble(app, id);
  if (!removed) return;
  emit_notification_closed(app, *removed, std::nullopt);
  sync_notify_window(app);
}

void handle_bubble_action(const core::AppHandle& app, const std::string& id, const std::string& action) {
  auto removed = remove_bubble(app, id);
  if (!removed) return;
  const Action* chosen = nullptr;
  for (const auto& a : removed->actions)
    if (a.id == action) {
      chosen = &a;
      break;
    }
  if (chosen && chosen->target) {
    const std::string& target = *chosen->target;
    if (target == "timer") {
      if (signed_in(app) && core::onboarding_done(app)) show_main_window(app);
    } else if (target.compare(0, 5, "rule:") == 0) {
      std::string term = target.substr(5);
      emit_settings_goto(app, {"tracking", blank(term) ? std::nullopt : std::optional(term), false});
    } else if (target == "tracking") {
      emit_settings_goto(app, {"tracking", std::nullopt, false});
    }
  }
  emit_notification_closed(app, *removed, action);
  sync_notify_window(app);
}

void emit_settings_goto(const core::AppHandle& app, const SettingsGoto& destination) {
  if (auto slot = app.try_get<SettingsGotoSlot>()) {
    std::lock_guard lock(slot->mu);
    slot->value = destination;
  }
  open_settings_window(app);
  emit(app, "settings-goto", settings_goto_to_json(destination));
}

std::optional<NotifyTarget> notify_window_target(const core::AppHandle& app) {
  auto window = notify_window(app);
  if (!window) return std::nullopt;
  auto size = window->outer_size();
  if (!size) return std::nullopt;
  auto placement = place_near_tray(app, size->width, size->height, 0);
  if (!placement) return std::nullopt;
  std::optional<MainFrame> frame;
  if (!is_detached(app)) {
    if (auto main = get_main_window(app)) {
      auto visible = main->is_visible();
      auto pos = main->outer_position();
      auto msize = main->outer_size();
      if (visible && *visible && pos && msize) frame = MainFrame{*pos, *msize};
    }
  }
  std::optional<platform::Monitor> monitor;
  if (auto m = window->current_monitor()) monitor = *m;
  auto t = notify_target(*placement, size->height, frame, monitor);
  return NotifyTarget{t.x, t.y};
}

void position_notify_window(const core::AppHandle& app, double dy) {
  auto sliding = app.try_get<NotifySliding>();
  if (sliding && sliding->value.load()) return;
  auto window = notify_window(app);
  auto target = notify_window_target(app);
  if (!window || !target) return;
  (void)window->set_position({to_i32(target->x), to_i32(target->y + dy)});
}

void resize_notify_window(const core::AppHandle& app, double height) {
  auto window = notify_window(app);
  if (!window) return;
  if (!(height >= 1)) return;
  if (list_bubbles(app).empty()) return;
  double physical = height;
  if (auto s = window->scale_factor()) physical = height * *s;
  auto inner = window->inner_size();
  if (!inner) return;
  uint32_t new_height = std::max<uint32_t>(1, to_u32(physical));
  if (new_height != inner->height) (void)window->set_size({inner->width, new_height});
  auto visible = window->is_visible();
  bool slide = !(visible && *visible);
  position_notify_window(app, slide ? -28 : 0);
  (void)window->show();
  if (slide) slide_notify_window(app);
}

void slide_notify_window(const core::AppHandle& app) {
  auto window = notify_window(app);
  if (!window) return;
  auto target = notify_window_target(app);
  if (!target) return;
  auto pos = window->outer_position();
  if (!pos) return;
  double s = 1;
  if (auto f = window->scale_factor(); f && *f > 0) s = *f;
  Point from{double(pos->x), double(pos->y)}, to{target->x, target->y};
  double d = std::hypot(to.x - from.x, to.y - from.y) / s;
  if (d < 1) return;
  auto sliding = app.try_get<NotifySliding>();
  if (sliding && sliding->value.exchange(true)) return;
  uint32_t steps = animation_steps(d);
  start_worker(app, [app, from, to, steps, sliding] {
    if (auto w = notify_window(app)) {
      for (uint32_t i = 1; i <= steps; ++i) {
        Point at = ease_out_point(from, to, i, steps);
        (void)w->set_position({to_i32(at.x), to_i32(at.y)});
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
      }
      if (auto fresh = notify_window_target(app)) (void)w->set_position({to_i32(fresh->x), to_i32(fresh->y)});
    }
    if (sliding) sliding->value = false;
  });
}

void follow_notify_window(const core::AppHandle& app) {
  auto window = notify_window(app);
  if (!window) return;
  auto visible = window->is_visible();
  if (visible && *visible) slide_notify_window(app);
}

}  // namespace qt::app
