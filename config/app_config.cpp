#include "app_config.h"

#include <cmath>
#include <cstdlib>
#include <regex>

#ifndef QT_SERVICE_ORIGIN
#error "QT_SERVICE_ORIGIN must be defined by the build"
#endif
#ifndef QT_CRASH_DSN
#define QT_CRASH_DSN ""
#endif
#ifndef QT_UPDATER_PUBKEY
#define QT_UPDATER_PUBKEY ""
#endif

namespace qt::config {
namespace {

constexpr const char* kCspTemplate =
    "default-src 'self'; img-src 'self' data: asset: http://asset.localhost; "
    "style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' {serviceOrigin} http://127.0.0.1:* ipc: http://ipc.localhost";

// The round clock face of the default window icon, drawn once at start.
std::vector<uint8_t> draw_default_icon() {
  constexpr int kSize = 32;
  std::vector<uint8_t> rgba(kSize * kSize * 4, 0);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      double dx = x + 0.5 - kSize / 2.0, dy = y + 0.5 - kSize / 2.0;
      double r = std::sqrt(dx * dx + dy * dy);
      uint8_t* p = &rgba[(y * kSize + x) * 4];
      if (r > 15.0) continue;
      bool hand = (std::fabs(dx) < 1.2 && dy < 0 && dy > -10) ||
                  (std::fabs(dy) < 1.2 && dx > 0 && dx < 7);
      p[0] = hand ? 255 : 0x2F;
      p[1] = hand ? 255 : 0x6F;
      p[2] = hand ? 255 : 0xEB;
      p[3] = 255;
    }
  }
  return rgba;
}

}  // namespace

std::string service_origin_from(const std::string& built, const char* automation, const char* override_origin) {
  static const std::regex loopback(R"(http://127\.0\.0\.1:[0-9]{1,5})");
  if (!automation || std::string(automation) != "1" || !override_origin) return built;
  if (!std::regex_match(override_origin, loopback)) return built;
  return override_origin;
}

const std::string& service_origin() {
  static const std::string origin = service_origin_from(QT_SERVICE_ORIGIN, std::getenv("QUORVIA_TIME_AUTOMATION"),
                                                        std::getenv("QUORVIA_TIME_SERVICE_ORIGIN"));
  return origin;
}

const std::string& crash_report_dsn() {
  static const std::string dsn = QT_CRASH_DSN;
  return dsn;
}

std::string content_security_policy(const std::string& origin) {
  std::string csp = kCspTemplate;
  const std::string placeholder = "{serviceOrigin}";
  csp.replace(csp.find(placeholder), placeholder.size(), origin);
  return csp;
}

AppConfig app_config() {
  AppConfig c;
  c.identity = {kProductName, "1.0.45", "ai.norvix.quorvia.time", "desktop"};

  WindowRecord main;
  main.label = "main";
  main.url = "index.html";
  main.title = c.identity.product_name;
  main.width = 410;
  main.height = 500;
  main.min_width = 410;
  main.min_height = 500;
  main.resizable = true;
  main.maximizable = false;
  main.visible = false;
  main.decorations = false;
  main.transparent = true;
  main.skip_taskbar = true;
  main.shadow = true;
  main.focus = true;
  main.always_on_top = false;
  main.background_throttling = false;

  WindowRecord notify;
  notify.label = "notify";
  notify.url = "index.html?window=notify";
  notify.title = c.identity.product_name;
  notify.width = 360;
  notify.height = 64;
  notify.resizable = false;
  notify.maximizable = false;
  notify.visible = false;
  notify.decorations = false;
  notify.transparent = true;
  notify.skip_taskbar = true;
  notify.shadow = false;
  notify.focus = false;
  notify.always_on_top = true;
  notify.visible_on_all_workspaces = true;
  notify.accept_first_mouse = true;

  c.windows = {main, notify};
  c.service_origin = service_origin();
  c.csp = content_security_policy(c.service_origin);
  c.asset_scope = {"$APPDATA/shots/**"};
  c.deep_link_schemes = {"quorvia-time"};
  c.updater.endpoint = c.service_origin +
                       "/api/desktop/updates/{{target}}/{{arch}}/{{current_version}}"
                       "?bundle={{bundle_type}}";
  c.updater.pubkey = QT_UPDATER_PUBKEY;
  c.updater.install_mode = "passive";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.default_icon_rgba = draw_default_icon();
  c.dev_url = "http://localhost:1420/";

  c.grant.windows = {"entry", "getstarted", "main", "notify", "settings", "update", "welcome"};
  c.grant.operations = {
      // application identity
      "app|name", "app|identifier", "app|version", "app|bundle_type",
      // events
      "event|listen", "event|unlisten", "event|emit", "event|emit_to",
      // reading the current window and the monitors, closing and dragging it
      "window|is_visible", "window|is_focused", "window|is_minimized", "window|inner_size",
      "window|outer_size", "window|outer_position", "window|scale_factor", "window|theme",
      "window|current_monitor", "window|primary_monitor", "window|available_monitors",
      "window|close", "window|start_dragging",
      // start at log-in
      "autostart|is_enabled", "autostart|enable", "autostart|disable",
      // the opener, scoped below
      "opener|open_url",
      // the crash-report client in every page
      "crash|breadcrumb", "crash|envelope",
      // the updater
      "updater|check", "updater|download", "updater|install", "updater|download_and_install",
  };
  c.grant.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  return c;
}

}  // namespace qt::config
