#pragma once
// The fixed table of browsers the bridge supports, in its one order.
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace qt::bridge {

inline constexpr std::string_view kHostName = "ai.norvix.quorvia_time";

enum class BrowserFamily { chromium = 0, gecko = 1, safari = 2 };

std::string_view family_text(BrowserFamily family);

struct Browser {
  std::string_view id;
  std::string_view name;
  std::span<const std::string_view> mac_manifest_dirs;
  std::span<const std::string_view> linux_manifest_dirs;
  std::span<const std::string_view> registry_vendor_keys;
  std::string_view mac_bundle_name;
  std::string_view mac_bundle_id;
  std::span<const std::string_view> exe_paths;
  std::span<const std::string_view> linux_exe_names;
  std::string_view app_key;
  std::string_view linux_app_key;
  // Empty when the row has no install page.
  std::string_view install_url;
  BrowserFamily family;
  bool storeless;
};

// All fifteen rows, in table order.
std::span<const Browser> browsers();

// Exact, case-sensitive lookup by id.
const Browser* find_browser(std::string_view id);

// The companion extension's identifiers (build configuration).
std::span<const std::string_view> chrome_extension_ids();
std::string_view firefox_extension_id();

// True when the foreground application's key (the lower-cased executable name
// the activity sampler reports) is the browser a tab report came from, whose
// stored key is `tab_app_key` (a row's `linux_app_key`). Knows the real
// process names of the packaged browsers ("firefox-esr", "chromium", "chrome").
bool app_key_matches_browser(std::string_view app_key, std::string_view tab_app_key);

// The first row whose application key or process names include `app_key`.
const Browser* browser_for_app_key(std::string_view app_key);

}  // namespace qt::bridge
