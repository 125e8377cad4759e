#include "app/windows.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/bubbles.h"
#include "app/placement.h"
#include "app/setup.h"
#include "app/state.h"

namespace qt::app {
namespace {

struct CatalogueEntry {
  std::string_view label;
  std::string_view title;
  double width, height;
  std::optional<double> min_width, min_height;
  bool resizable;
  std::string_view failure;  // the text written when building fails
};

const CatalogueEntry kCatalogue[] = {
    {"welcome", "Welcome", 420, 480, {}, {}, false, "could not open the welcome window: {}"},
    {"getstarted", "Get Started", 460, 540, {}, {}, false,
     "could not open the get-started window: {}"},
    {"settings", "Quorvia Time Settings", 960, 700, 720, 560, true,
     "could not open the settings window: {}"},
    {"update", "Update Quorvia Time", 440, 300, {}, {}, false,
     "could not open the update window: {}"},
    {"entry", "New Time Entry", 0, 0, {}, {}, false, "could not open the entry form window: {}"},
};

const CatalogueEntry* find_entry(std::string_view label) {
  for (const auto& e : kCatalogue)
    if (e.label == label) return &e;
  return nullptr;
}

void report(std::string_view format, const std::string& error) {
  std::string text(format);
  text.replace(text.find("{}"), 2, error);
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

std::string page_url(std::string_view page) { return "app://localhost/" + std::string(page); }

platform::WindowSpec configured_window_spec(const config::WindowRecord& r) {
  platform::WindowSpec s;
  s.label = r.label;
  s.url = page_url(r.url);
  s.title = r.title;
  s.width = r.width;
  s.height = r.height;
  s.min_width = r.min_width;
  s.min_height = r.min_height;
  s.resizable = r.resizable;
  s.maximizable = r.maximizable;
  s.decorations = r.decorations;
  s.transparent = r.transparent;
  s.skip_taskbar = r.skip_taskbar;
  s.always_on_top = r.always_on_top;
  s.visible_on_all_workspaces = r.visible_on_all_workspaces;
  s.shadow = r.shadow;
  s.visible = r.visible;
  s.focus = r.focus;
  s.center = false;
  s.background_throttling = r.background_throttling;
  return s;
}

std::optional<platform::WindowSpec> catalogue_spec(std::string_view label) {
  const CatalogueEntry* e = find_entry(label);
  if (!e) return std::nullopt;
  platform::WindowSpec s;
  s.label = std::string(label);
  s.url = page_url("index.html?window=" + std::string(label));
  s.title = std::string(e->title);
  s.resizable = e->resizable;
  s.min_width = e->min_width;
  s.min_height = e->min_height;
  if (label == "entry") {
    // Sized and placed after creation, next to the popover.
    s.width = 360;
    s.height = 420;
    s.visible = false;
    s.decorations = false;
    s.transparent = true;
    s.shadow = false;
    s.skip_taskbar = true;
    s.center = false;
  } else {
    s.width = e->width;
    s.height = e->height;
    s.center = true;
    s.show_when_loaded = true;
  }
  return s;
}

std::shared_ptr<platform::Window> get_window(const core::AppHandle& app, const std::string& label) {
  auto shell = app.try_get<platform::Shell>();
  return shell ? shell->window(label) : nullptr;
}

std::shared_ptr<platform::Window> get_main_window(const core::AppHandle& app) {
  return get_window(app, "main");
}

void open_catalogue_window(const core::AppHandle& app, std::string_view label) {
  auto shell = app.try_get<platform::Shell>();
  const CatalogueEntry* entry = find_entry(label);
  if (!shell || !entry) return;
  if (auto existing = shell->window(std::string(label))) {
    (void)existing->show();
    (void)existing->set_focus();
    return;
  }
  auto built = shell->create_window(*catalogue_spec(label));
  if (!built) {
    report(entry->failure, built.error());
    return;
  }
  (void)(*built)->set_focus();
}

void open_welcome_window(const core::AppHandle& app) { open_catalogue_window(app, "welcome"); }
void open_getstarted_window(const core::AppHandle& app) { open_catalogue_window(app, "getstarted"); }
void open_settings_window(const core::AppHandle& app) { open_catalogue_window(app, "settings"); }
void open_update_window(const core::AppHandle& app) { open_catalogue_window(app, "update"); }

void open_entry_window(const core::AppHandle& app) {
  auto shell = app.try_get<platform::Shell>();
  if (!shell) return;
  auto window = shell->window("entry");
  if (!window) {
    auto built = shell->create_window(*catalogue_spec("entry"));
    if (!built) {
      report(find_entry("entry")->failure, built.error());
      return;
    }
    window = *built;
  }
  place_entry_window(app);
  (void)window->set_always_on_top(true);
  (void)window->show();
  (void)window->set_focus();
}

void reveal_window(const core::AppHandle& app, platform::Window& window) {
  (void)window.show();
  (void)window.set_focus();
  if (auto events = app.try_get<platform::Events>()) events->emit("window-shown", nullptr);
}

bool entry_form_open(const core::AppHandle& app) {
  auto payload = app.try_get<core::EntryFormPayload>();
  if (!payload) return false;
  return payload->copy().has_value();
}

void show_main_window(const core::AppHandle& app) {
  auto main = get_main_window(app);
  if (!main) return;
  auto detach = app.try_get<core::DetachState>();
  if (!detach || !detach->detached.load()) anchor_main_window(app, *main);
  reveal_window(app, *main);
  // What the page changed while hidden (its arrow's strip after a detach) is
  // drawn afresh.
  (void)main->repaint();
  if (entry_form_open(app)) {
    if (auto entry = get_window(app, "entry")) {
      place_entry_window(app);
      (void)entry->show();
      (void)entry->set_focus();
    }
  }
  follow_notify_window(app);
}

void toggle_main_window(const core::AppHandle& app) {
  if (!signed_in(app)) {
    open_welcome_window(app);
    return;
  }
  if (!core::onboarding_done(app)) {
    open_getstarted_window(app);
    return;
  }
  auto main = get_main_window(app);
  if (!main) return;
  auto visible = main->is_visible();
  if (visible && *visible) {
    auto detach = app.try_get<core::DetachState>();
    if (detach && detach->detached.load()) {
      auto focused = main->is_focused();
      if (!focused || !*focused) {
        reveal_window(app, *main);
        follow_notify_window(app);
        return;
      }
    }
    (void)main->hide();
    follow_notify_window(app);
    return;
  }
  std::optional<Instant> hidden_at;
  auto slot = app.try_get<HiddenAt>();
  if (slot) slot->with([&](auto& v) { hidden_at = std::exchange(v, std::nullopt); });
  if (hidden_at && std::chrono::steady_clock::now() - *hidden_at < std::chrono::milliseconds(400))
    return;
  show_main_window(app);
}

void set_form_open(const core::AppHandle& app, bool open) {
  auto main = get_main_window(app);
  if (!main) return;
  auto sf = main->scale_factor();
  double s = sf && *sf > 0 ? *sf : 1.0;
  auto form = app.try_get<core::FormOpen>();
  if (!form || form->value.exchange(open) == open) return;
  double g = std::round(kFormGutter * s);
  double delta = open ? g : -g;
  auto size = main->outer_size();
  auto pos = main->outer_position();
  if (!size || !pos) return;
  uint32_t width = std::max<uint32_t>(1, to_u32(size->width + delta));
  auto placement = place_near_tray(app, width, size->height, open ? g : 0);
  bool attached = !is_detached(app);
  double dx = pos->x - delta, dy = pos->y;
  if (attached && placement) {
    dx = placement->x;
    dy = placement->y;
  }
  if (auto rs = app.try_get<ResizeState>())
    rs->resized_at.with([](auto& at) { at = std::chrono::steady_clock::now(); });
  (void)main->set_size({width, size->height});
  if (auto now = main->outer_position())
    (void)main->set_position({to_i32(now->x + (dx - pos->x)), to_i32(now->y + (dy - pos->y))});
  if (attached && placement) emit_anchor_right(app, s, width, *placement, dx);
}

void show_entry_form(const core::AppHandle& app, std::string payload) {
  auto shell = app.try_get<platform::Shell>();
  if (!shell || !get_main_window(app)) return;
  if (auto slot = app.try_get<core::EntryFormPayload>()) slot->put(std::move(payload));
  bool existed = shell->window("entry") != nullptr;
  auto entry = shell->window("entry");
  if (!entry) {
    auto built = shell->create_window(*catalogue_spec("entry"));
    if (!built) {
      report(find_entry("entry")->failure, built.error());
      return;
    }
    entry = *built;
  }
  place_entry_window(app);
  (void)entry->set_always_on_top(true);
  (void)entry->show();
  (void)entry->set_focus();
  if (existed)
    if (auto events = app.try_get<platform::Events>()) events->emit("entry:open", nullptr);
}

bool signed_in(const core::AppHandle& app) {
  auto probe = app.try_get<SessionProbe>();
  return probe && probe->signed_in();
}

bool hides_on_close(std::string_view label) {
  // "notify" and "entry" are kept too: destroyed, later bubbles and the entry
  // form would have no window to show in.
  return label == "main" || label == "settings" || label == "notify" || label == "entry";
}

}  // namespace qt::app
