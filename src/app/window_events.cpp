#include "app/window_events.h"

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "app/bubbles.h"
#include "app/placement.h"
#include "app/tray_menu.h"
#include "app/windows.h"
#include "db/store.h"
#include "platform/events.h"
#include "platform/tray.h"

namespace qt::app {
namespace {

using namespace std::chrono_literals;

// The person drags a window: the button is held, or a move by the pointer
// has places still to come, so its last ones are never taken for moves
// without the button.
bool dragging(platform::Shell& shell) { return shell.primary_button_down() || shell.following_pointer_move(); }

void emit(const core::AppHandle& app, const std::string& event, const nlohmann::json& payload) {
  if (auto events = app.try_get<platform::Events>()) events->emit(event, payload);
}

double scale_or_one(const platform::Window& w) {
  auto s = w.scale_factor();
  return s && *s > 0 ? *s : 1.0;
}

void on_main_resized(const core::AppHandle& app, platform::Window& main, platform::Size size) {
  place_entry_window(app);
  if (record_window_size(app, size.width, size.height)) {
    if (auto rs = app.try_get<ResizeState>())
      rs->resized_at.with([](auto& at) { at = std::chrono::steady_clock::now(); });
  }
  auto visible = main.is_visible();
  auto minimized = main.is_minimized();
  bool is_min = minimized && *minimized;
  if (visible && *visible && !is_min) watch_mouse_release(app);
  if (is_min) return;
  auto s = main.scale_factor();
  if (!s || !(*s > 0)) return;
  double w = size.width / *s - form_gutter_px(app, *s) / *s;
  double h = size.height / *s;
  if (!(w > 0 && h > 0)) return;
  auto db = app.try_get<db::Db>();
  if (!db) return;
  auto guard = db->lock();
  if (!guard) return;
  auto text = [](double v) { return std::to_string(static_cast<long long>(std::round(v))); };
  (void)db::meta_put(guard->conn(), "setting:window_w", text(w));
  (void)db::meta_put(guard->conn(), "setting:window_h", text(h));
}

void on_main_moved(const core::AppHandle& app, platform::Window& main, platform::Position at) {
  auto visible = main.is_visible();
  if (!visible || !*visible) return;
  auto placing = app.try_get<PlacingMain>();
  if (placing && placing->value.load()) return;
  if (auto last = last_resize_at(app); last && std::chrono::steady_clock::now() - *last < 400ms) return;
  // Only the person moves the popover with the button held: a window
  // manager's own placement on map or a restack is no drag.
  auto shell = app.try_get<platform::Shell>();
  if (!shell || !dragging(*shell)) return;
  auto size = main.outer_size();
  if (!size) return;
  double s = scale_or_one(main);
  auto p = place_near_tray(app, size->width, size->height, form_gutter_px(app, s));
  if (!p) return;
  double distance = std::hypot(at.x - p->x, at.y - p->y);
  bool near = distance <= kDetachDistance;
  bool detached = is_detached(app);
  if (near && detached) set_detached(app, false);
  if (!near && !detached) set_detached(app, true);
  watch_mouse_release(app);
  if (near) emit_anchor_right(app, s, size->width, *p, at.x);
}

void on_focus_lost(const core::AppHandle& app, const std::string& label) {
  if (label == "main") {
    if (!is_detached(app) && !entry_form_open(app)) {
      if (auto main = get_main_window(app)) (void)main->hide();
      mark_main_hidden(app);
    }
    follow_notify_window(app);
    return;
  }
  if (label == "entry" && entry_form_open(app) && !is_detached(app)) {
    if (auto entry = get_window(app, "entry")) (void)entry->hide();
    if (auto main = get_main_window(app)) (void)main->hide();
    mark_main_hidden(app);
  }
}

}  // namespace

void on_window_event(const core::AppHandle& app, platform::WindowEvent& event) {
  using Kind = platform::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::CloseRequested:
      if (!hides_on_close(event.label)) return;
      event.prevent_close = true;
      if (auto window = get_window(app, event.label)) (void)window->hide();
      return;
    case Kind::Resized:
      if (event.label != "main") return;
      if (auto main = get_main_window(app)) on_main_resized(app, *main, event.size);
      return;
    case Kind::Moved:
      if (event.label != "main") return;
      if (auto main = get_main_window(app)) on_main_moved(app, *main, event.position);
      return;
    case Kind::Focused:
      if (!event.focused) on_focus_lost(app, event.label);
      return;
    case Kind::ThemeChanged:
      if (event.label == "main") apply_tray_theme(app, event.theme);
      return;
    default:
      return;
  }
}

void set_detached(const core::AppHandle& app, bool detached) {
  if (auto d = app.try_get<core::DetachState>()) d->detached = detached;
  if (auto main = get_main_window(app)) (void)main->set_skip_taskbar(!detached);
  if (auto items = app.try_get<TrayItems>(); items && items->icon)
    (void)items->icon->set_item_checked(items->detach, detached);
  emit(app, "detached", detached);
}

void emit_window_framed(const core::AppHandle& app, bool detached) {
  if (!get_main_window(app)) return;
  emit(app, "window-framed", detached);
  place_entry_window(app);
}

void watch_mouse_release(const core::AppHandle& app) {
  auto watch = app.try_get<DragWatch>();
  if (watch && watch->value.exchange(true)) return;
  start_worker(app, [app] { await_mouse_release(app); });
}

void await_mouse_release(const core::AppHandle& app) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  auto shell = app.try_get<platform::Shell>();
  while (shell && dragging(*shell)) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(30ms);
  }
  if (auto watch = app.try_get<DragWatch>()) watch->value = false;
  bool detached = is_detached(app);
  if (shell) {
    shell->dispatch([weak = WeakApp(app), detached] {
      if (auto a = weak.lock(); a.state) emit_window_framed(a, detached);
    });
  }
  if (!detached) snap_main_to_anchor(app);
}

void mark_main_hidden(const core::AppHandle& app) {
  if (auto slot = app.try_get<HiddenAt>())
    slot->with([](auto& at) { at = std::chrono::steady_clock::now(); });
}

bool record_window_size(const core::AppHandle& app, uint32_t width, uint32_t height) {
  auto rs = app.try_get<ResizeState>();
  if (!rs) return true;
  bool changed = true;
  rs->size.with([&](auto& size) {
    changed = !size || size->first != width || size->second != height;
    size = std::make_pair(width, height);
  });
  return changed;
}

std::optional<Instant> last_resize_at(const core::AppHandle& app) {
  std::optional<Instant> at;
  if (auto rs = app.try_get<ResizeState>()) rs->resized_at.with([&](auto& v) { at = v; });
  return at;
}

}  // namespace qt::app
