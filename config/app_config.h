#pragma once
// The program's compiled-in configuration: identity, the two windows made at
// start, the content-security policy, the asset scope, the deep-link scheme,
// the updater section, the default window icon and the permission grant.
// Nothing here is read at run time; every value is fixed by the build.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/grant.h"

namespace qt::config {

// The product's name: every window's title, and the failure notice's before
// the configuration is built.
inline constexpr const char* kProductName = "Quorvia Time";

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
};

// A window made when the event loop is ready (keys as the window records
// name them; sizes in logical pixels).
struct WindowRecord {
  std::string label;
  std::string url;
  std::string title;
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool resizable = true;
  bool maximizable = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool focus = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool accept_first_mouse = false;
  bool background_throttling = true;  // false: keep timers running while hidden
};

struct Updater {
  std::string endpoint;  // with {{target}}, {{arch}}, {{current_version}}, {{bundle_type}}
  std::string pubkey;    // Base64 of a minisign public-key file
  std::string install_mode;
};

// The one grant for the program's own pages: which windows may call which of
// the shell's own operations, and which addresses the opener may open.
using platform::PermissionGrant;
using platform::grant_allows;
using platform::opener_allows;

struct AppConfig {
  Identity identity;
  std::vector<WindowRecord> windows;
  std::string service_origin;
  std::string csp;  // with the service origin filled in
  std::vector<std::string> asset_scope;  // "$APPDATA/shots/**"
  std::vector<std::string> deep_link_schemes;
  Updater updater;
  std::vector<std::string> bundle_icons;
  std::vector<uint8_t> default_icon_rgba;  // 32 x 32 RGBA
  std::string dev_url;
  PermissionGrant grant;
};

// The service origin and crash-report DSN the build was configured with. Under the test-only
// automation switch (QUORVIA_TIME_AUTOMATION=1), QUORVIA_TIME_SERVICE_ORIGIN may name a fake
// service on the loopback address instead.
const std::string& service_origin();
std::string service_origin_from(const std::string& built, const char* automation, const char* override_origin);
const std::string& crash_report_dsn();

std::string content_security_policy(const std::string& service_origin);

AppConfig app_config();

}  // namespace qt::config
