#include "app/placement.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/state.h"
#include "app/windows.h"
#include "platform/events.h"

namespace qt::app {

int32_t to_i32(double v) {
  if (std::isnan(v)) return 0;
  v = std::round(v);
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

uint32_t to_u32(double v) {
  if (std::isnan(v)) return 0;
  v = std::round(v);
  if (v <= 0) return 0;
  if (v >= static_cast<double>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

namespace {

bool contains(const platform::Monitor& m, double x, double y) {
  double left = m.position.x, top = m.position.y;
  return left <= x && x < left + m.size.width && top <= y && y < top + m.size.height;
}

}  // namespace

std::optional<Placement> place_near(const std::vector<platform::Monitor>& monitors,
                                    const std::optional<platform::Monitor>& primary,
                                    const platform::TrayRect& icon, double width, double height,
                                    double gutter) {
  const platform::Monitor* chosen = nullptr;
  for (const auto& m : monitors) {
    double k = icon.logical ? m.scale_factor : 1.0;
    if (contains(m, icon.position.x * k, icon.position.y * k)) {
      chosen = &m;
      break;
    }
  }
  if (!chosen && primary) chosen = &*primary;
  if (!chosen) return std::nullopt;
  double s = chosen->scale_factor > 0 ? chosen->scale_factor : 1.0;

  double wx = chosen->work_position.x / s, wy = chosen->work_position.y / s;
  double ww = chosen->work_size.width / s, wh = chosen->work_size.height / s;
  double k = icon.logical ? 1.0 : 1.0 / s;
  double ix = icon.position.x * k, iy = icon.position.y * k;
  double iw = icon.size.width * k, ih = icon.size.height * k;
  double w = width / s, h = height / s, g = gutter / s;

  double lowest = wx + kTrayMargin;
  double highest = std::max(wx + ww - w - kTrayMargin, lowest);
  double centre = ix + iw / 2;
  double x = std::clamp(centre - std::max(w - g, 1.0) / 2 - g, lowest, highest);

  bool below = (wy + wh / 2) > (iy + ih / 2);
  double y = below ? iy + ih : std::max(iy - h, wy + kTrayMargin);
  return Placement{x * s, y * s, centre * s, below};
}

platform::TrayRect fallback_tray_rect(const std::optional<platform::Position>& interaction,
                                      const platform::Monitor& m) {
  platform::TrayRect r;
  if (interaction) {
    r.position = *interaction;
    return r;
  }
  int64_t top = int64_t(m.work_position.y) - m.position.y;
  int64_t bottom = (int64_t(m.position.y) + m.size.height) - (int64_t(m.work_position.y) + m.work_size.height);
  int64_t left = int64_t(m.work_position.x) - m.position.x;
  int64_t right = (int64_t(m.position.x) + m.size.width) - (int64_t(m.work_position.x) + m.work_size.width);
  int64_t work_right = int64_t(m.work_position.x) + m.work_size.width - 1;
  int64_t work_bottom = int64_t(m.work_position.y) + m.work_size.height - 1;
  int64_t most = std::max({top, bottom, left, right});
  int64_t x = work_right, y = work_bottom;  // bottom right unless a panel says otherwise
  if (most > 0) {
    if (most == bottom) {
    } else if (most == top) {
      y = m.work_position.y;
    } else if (most == left) {
      x = m.work_position.x;
    }
  }
  r.position = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
  return r;
}

double anchor_right_value(double s, double width, double anchor_x, double x, double gutter) {
  if (!(s > 0)) s = 1;
  double W = (width - gutter) / s;
  double m = std::min(W / 2, kArrowInset);
  double top = std::max(W - m, m);
  return std::clamp((x + width - anchor_x) / s, m, top);
}

uint32_t animation_steps(double d) {
  double duration = std::clamp(d * 0.35, 160.0, 280.0);
  return std::max<uint32_t>(1, to_u32(duration / 12));
}

Point ease_out_point(Point from, Point to, uint32_t i, uint32_t n) {
  double t = n ? double(i) / n : 1.0;
  double e = 1 - (1 - t) * (1 - t);
  return {from.x + (to.x - from.x) * e, from.y + (to.y - from.y) * e};
}

EntryGeometry entry_geometry(double s, platform::Size main_size, platform::Position main_pos,
                             double g, bool detached) {
  EntryGeometry out;
  double x = std::round(main_pos.x + g - kEntryWidening * s);
  double w = std::round(std::max(main_size.width - g, 1.0) + kEntryWidening * s);
  double inset = detached ? std::round(kEntryDetachedInset * s) : 0;
  double h = std::max(std::max(double(main_size.height) - inset, 0.0), 1.0);
  out.position = {to_i32(x), to_i32(main_pos.y + inset)};
  out.size = {to_u32(w), to_u32(h)};
  return out;
}

Point notify_target(const Placement& p, double h, const std::optional<MainFrame>& main,
                    const std::optional<platform::Monitor>& monitor) {
  Point t{p.x, p.y};
  if (main) {
    if (p.below)
      t.y = double(main->position.y) + main->size.height + 8;
    else
      t.y = double(main->position.y) - h - 8;
  }
  if (monitor) {
    double top = monitor->work_position.y;
    double bottom = std::max(top, top + monitor->work_size.height - h);
    t.y = std::clamp(t.y, top, bottom);
  }
  return t;
}

// ---- window steps ----

std::optional<platform::TrayRect> tray_rect(const core::AppHandle& app) {
  auto tray = app.try_get<platform::Tray>();
  auto icon = tray ? tray->icon("main") : nullptr;
  if (!icon) return std::nullopt;
  if (auto r = icon->rect()) return *r;
  auto shell = app.try_get<platform::Shell>();
  if (!shell) return std::nullopt;
  auto primary = shell->primary_monitor();
  if (!primary) return std::nullopt;
  return fallback_tray_rect(icon->last_interaction(), *primary);
}

std::optional<Placement> place_near_tray(const core::AppHandle& app, uint32_t width, uint32_t height,
                                         double gutter) {
  auto rect = tray_rect(app);
  auto shell = app.try_get<platform::Shell>();
  if (!rect || !shell) return std::nullopt;
  return place_near(shell->monitors(), shell->primary_monitor(), *rect, width, height, gutter);
}

double form_gutter_px(const core::AppHandle& app, double scale) {
  auto form = app.try_get<core::FormOpen>();
  if (!form || !form->value.load()) return 0;
  return std::round(kFormGutter * scale);
}

bool is_detached(const core::AppHandle& app) {
  auto d = app.try_get<core::DetachState>();
  return d && d->detached.load();
}

namespace {
double scale_or_one(const platform::Window& w) {
  auto s = w.scale_factor();
  return s && *s > 0 ? *s : 1.0;
}
}  // namespace

void emit_anchor_right(const core::AppHandle& app, double s, double width, const Placement& p, double x) {
  auto events = app.try_get<platform::Events>();
  if (!events) return;
  events->emit("anchor-below", p.below);
  events->emit("anchor-right", anchor_right_value(s, width, p.anchor_x, x, form_gutter_px(app, s)));
}

void anchor_main_window(const core::AppHandle& app, platform::Window& main) {
  auto size = main.outer_size();
  if (!size) return;
  double s = scale_or_one(main);
  auto p = place_near_tray(app, size->width, size->height, form_gutter_px(app, s));
  if (!p) return;
  (void)main.set_position({to_i32(p->x), to_i32(p->y)});
  emit_anchor_right(app, scale_or_one(main), size->width, *p, p->x);
}

void snap_main_to_anchor(const core::AppHandle& app) {
  auto main = get_main_window(app);
  if (!main) return;
  auto size = main->outer_size();
  auto pos = main->outer_position();
  if (!size || !pos) return;
  double s = scale_or_one(*main);
  auto target = place_near_tray(app, size->width, size->height, form_gutter_px(app, s));
  if (!target) return;
  Point from{double(pos->x), double(pos->y)}, to{target->x, target->y};
  double dx = to.x - from.x, dy = to.y - from.y;
  if (std::abs(dx) < 1 && std::abs(dy) < 1) return;
  auto placing = app.try_get<PlacingMain>();
  if (placing && placing->value.exchange(true)) return;
  uint32_t n = animation_steps(std::sqrt(dx * dx + dy * dy) / s);
  for (uint32_t i = 1; i <= n; ++i) {
    Point at = ease_out_point(from, to, i, n);
    (void)main->set_position({to_i32(at.x), to_i32(at.y)});
    emit_anchor_right(app, s, size->width, *target, at.x);
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
  }
  (void)main->set_position({to_i32(to.x), to_i32(to.y)});
  emit_anchor_right(app, s, size->width, *target, to.x);
  // Back in its place the page has its attached look: the strip it cleared
  // for the arrow is drawn afresh.
  (void)main->repaint();
  if (placing) placing->value = false;
}

void snap_main_thread(const core::AppHandle& app) {
  start_worker(app, [app] { snap_main_to_anchor(app); });
}

void place_entry_window(const core::AppHandle& app) {
  auto main = get_main_window(app);
  auto entry = get_window(app, "entry");
  if (!main || !entry) return;
  auto s = main->scale_factor();
  auto size = main->outer_size();
  auto pos = main->outer_position();
  if (!s || !size || !pos) return;
  double scale = *s > 0 ? *s : 1.0;
  auto geo = entry_geometry(scale, *size, *pos, form_gutter_px(app, scale), is_detached(app));
  auto now = entry->outer_size();
  if (!now || *now != geo.size) (void)entry->set_size(geo.size);
  (void)entry->set_position(geo.position);
}

}  // namespace qt::app
