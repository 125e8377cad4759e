#include "app/tray_menu.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "app/bubbles.h"
#include "app/placement.h"
#include "app/state.h"
#include "app/window_events.h"
#include "app/windows.h"
#include "app_config.h"
#include "core/hooks.h"
#include "core/onboarding.h"
#include "db/store.h"
#include "platform/events.h"
#include "platform/opener.h"
#include "platform/user_time.h"

namespace qt::app {
namespace {

using Kind = platform::TrayMenuItem::Kind;

// ---- a small PNG writer: 8-bit RGBA, stored (uncompressed) deflate blocks ----

uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void put_u32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void chunk(std::string& png, const char* type, const std::string& data) {
  put_u32(png, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put_u32(png, crc32(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

std::string encode_png(int w, int h, const std::vector<uint8_t>& rgba) {
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back('\0');  // filter: none
    raw.append(reinterpret_cast<const char*>(&rgba[size_t(y) * w * 4]), size_t(w) * 4);
  }
  std::string z = "\x78\x01";
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  for (size_t pos = 0; pos < raw.size() || pos == 0;) {
    size_t n = std::min<size_t>(65535, raw.size() - pos);
    bool last = pos + n >= raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z.append(raw, pos, n);
    pos += n;
    if (last) break;
  }
  put_u32(z, (b << 16) | a);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_u32(ihdr, static_cast<uint32_t>(w));
  put_u32(ihdr, static_cast<uint32_t>(h));
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, not interlaced
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

// Distance from p to the segment a-b.
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
  double vx = bx - ax, vy = by - ay;
  double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
  return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

// The glyph: a stopwatch (ring, crown, two hands), as coverage 0..1.
double glyph_coverage(double x, double y) {
  const double cx = 22, cy = 24.5, r = 15.5, ring = 3.2;
  double cover = 0;
  auto stroke = [&](double d, double half) { cover = std::max(cover, std::clamp(half - d + 0.5, 0.0, 1.0)); };
  stroke(std::abs(std::hypot(x - cx, y - cy) - r), ring / 2);
  stroke(segment_distance(x, y, cx, cy - r - 1, cx, cy - r - 4.5), 1.8);   // stem
  stroke(segment_distance(x, y, cx - 4.5, 4.2, cx + 4.5, 4.2), 1.6);       // crown
  stroke(segment_distance(x, y, cx, cy, cx, cy - 10), 1.6);                // minute hand
  stroke(segment_distance(x, y, cx, cy, cx + 6.5, cy + 3.5), 1.6);         // hour hand
  stroke(segment_distance(x, y, cx + 13.5, cy - 13.5, cx + 15.5, cy - 15.5), 1.6);  // side button
  return cover;
}

void emit(const core::AppHandle& app, const std::string& event, const nlohmann::json& payload) {
  if (auto events = app.try_get<platform::Events>()) events->emit(event, payload);
}

bool ready(const core::AppHandle& app) { return signed_in(app) && core::onboarding_done(app); }

// The window "main" reports its theme when asked; nothing when it cannot.
std::optional<platform::Theme> main_theme(const core::AppHandle& app) {
  auto main = get_main_window(app);
  if (!main) return std::nullopt;
  auto t = main->theme();
  if (!t) return std::nullopt;
  return *t;
}

}  // namespace

std::vector<platform::TrayMenuItem> tray_menu_items() {
  return {
      {Kind::Item, "toggle", "Show / hide", true, false},
      {Kind::Check, "detach", "Detach Window", true, false},
      {Kind::Item, "add-rule", "Add tracking rule\u2026", false, false},
      {Kind::Item, "refresh", "Refresh projects and activities", true, false},
      {Kind::Item, "settings", "Settings\u2026", true, false},
      {Kind::Item, "help", "Help", true, false},
      {Kind::Separator, "", "", true, false},
      {Kind::Item, "quit", "Quit Quorvia Time", true, false},
  };
}

std::string tray_icon_png(bool white) {
  constexpr int N = 44;
  std::vector<uint8_t> rgba(size_t(N) * N * 4, 0);
  uint8_t shade = white ? 255 : 0;
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      // 4 x 4 samples per pixel.
      double sum = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) sum += glyph_coverage(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
      uint8_t* px = &rgba[(size_t(y) * N + x) * 4];
      px[0] = px[1] = px[2] = shade;
      px[3] = static_cast<uint8_t>(std::lround(std::clamp(sum / 16, 0.0, 1.0) * 255));
    }
  return encode_png(N, N, rgba);
}

std::string tray_icon_for_theme(const core::AppHandle& app) {
  auto theme = main_theme(app);
  return tray_icon_png(!(theme && *theme == platform::Theme::Light));
}

void apply_tray_theme(const core::AppHandle& app, platform::Theme theme) {
  auto tray = app.try_get<platform::Tray>();
  auto icon = tray ? tray->icon("main") : nullptr;
  if (!icon) return;
  (void)theme;  // the window is asked again, as at start
  (void)icon->set_icon(tray_icon_for_theme(app));
}

void apply_tray_items(const core::AppHandle& app) {
  bool is_ready = ready(app);
  bool tracker = false;
  if (is_ready) {
    if (auto db = app.try_get<db::Db>()) {
      if (auto guard = db->lock()) {
        auto v = db::meta_get(guard->conn(), "setting:tracker_enabled");
        tracker = v && *v && **v == "1";
      }
    }
  }
  auto items = app.try_get<TrayItems>();
  if (!items || !items->icon) return;
  (void)items->icon->set_item_enabled(items->detach, is_ready);
  (void)items->icon->set_item_enabled(items->refresh, is_ready);
  (void)items->icon->set_item_enabled(items->add_rule, tracker);
}

void on_tray_menu(const core::AppHandle& app, const std::string& id) {
  if (id == "toggle") {
    toggle_main_window(app);
  } else if (id == "detach") {
    if (!ready(app)) return;
    bool was = is_detached(app);
    set_detached(app, !was);
    emit_window_framed(app, !was);
    auto main = get_main_window(app);
    if (!main) return;
    if (was) {
      auto visible = main->is_visible();
      if (visible && *visible)
        snap_main_thread(app);
      else
        anchor_main_window(app, *main);
    } else {
      reveal_window(app, *main);
    }
  } else if (id == "add-rule") {
    emit_settings_goto(app, {"tracking", std::nullopt, true});
  } else if (id == "refresh") {
    auto main = get_main_window(app);
    if (main) {
      auto visible = main->is_visible();
      if (!visible || !*visible) toggle_main_window(app);
    }
    emit(app, "refresh-picker", nullptr);
  } else if (id == "settings") {
    open_settings_window(app);
  } else if (id == "help") {
    if (auto opener = app.try_get<platform::Opener>()) (void)opener->open(config::service_origin() + "/docs/desktop");
  } else if (id == "quit") {
    if (auto shell = app.try_get<platform::Shell>()) shell->exit(0);
  }
}

void on_tray_click(const core::AppHandle& app, const platform::TrayClick& click) {
  using B = platform::TrayClick::Button;
  // Where the tray has no left click (a StatusNotifier host), the middle
  // click stands in for it; the backend reports it as a left click.
  if (click.button != B::Left || click.state != platform::TrayClick::State::Up) return;
  if (click.time) platform::note_user_time(click.time);
  toggle_main_window(app);
}

Status build_tray(const core::AppHandle& app) {
  auto tray = app.try_get<platform::Tray>();
  if (!tray) return {};  // a desktop without a tray service (tests of other parts)
  platform::TraySpec spec;
  spec.id = "main";
  spec.title = "Quorvia Time";
  spec.icon_png = tray_icon_for_theme(app);
  spec.menu = tray_menu_items();
  spec.menu_on_left_click = false;
  WeakApp weak(app);
  auto built = tray->create(
      spec,
      [weak](const std::string& item) {
        if (auto a = weak.lock(); a.state) on_tray_menu(a, item);
      },
      [weak](const platform::TrayClick& click) {
        if (auto a = weak.lock(); a.state) on_tray_click(a, click);
      });
  if (!built) return err(built.error());
  auto items = std::make_shared<TrayItems>();
  items->icon = *built;
  app.state->manage(items);
  apply_tray_items(app);
  return {};
}

}  // namespace qt::app
