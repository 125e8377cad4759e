#include "bridge/browsers.h"

#include <algorithm>

#include "bridge/bridge_config.h"

namespace qt::bridge {
namespace {

using sv = std::string_view;

constexpr sv kChromeStorePage = QT_BRIDGE_CHROME_STORE_PAGE;
constexpr sv kEdgeStorePage = QT_BRIDGE_EDGE_STORE_PAGE;
constexpr sv kFirefoxPage = QT_BRIDGE_SERVICE_ORIGIN "/api/desktop/extension/firefox";
constexpr sv kDownloadPage = QT_BRIDGE_SERVICE_ORIGIN "/download";

constexpr std::array<sv, 3> kChromeIds = {
    QT_BRIDGE_EXTENSION_ID_UNLISTED,
    QT_BRIDGE_EXTENSION_ID_CHROME_STORE,
    QT_BRIDGE_EXTENSION_ID_EDGE_STORE,
};

// Column data, one array per row and column, named <row>_<column>.
constexpr sv kNone[] = {""};
constexpr std::span<const sv> none{kNone, 0};

constexpr sv chrome_mac[] = {"Library/Application Support/Google/Chrome/NativeMessagingHosts"};
constexpr sv chrome_linux[] = {".config/google-chrome/NativeMessagingHosts"};
constexpr sv chrome_exe[] = {"Google\\Chrome\\Application\\chrome.exe"};
constexpr sv chrome_names[] = {"google-chrome", "google-chrome-stable"};

constexpr sv beta_mac[] = {"Library/Application Support/Google/Chrome Beta/NativeMessagingHosts"};
constexpr sv beta_linux[] = {".config/google-chrome-beta/NativeMessagingHosts"};
constexpr sv beta_exe[] = {"Google\\Chrome Beta\\Application\\chrome.exe"};
constexpr sv beta_names[] = {"google-chrome-beta"};

constexpr sv dev_mac[] = {"Library/Application Support/Google/Chrome Dev/NativeMessagingHosts"};
constexpr sv dev_linux[] = {".config/google-chrome-unstable/NativeMessagingHosts"};
constexpr sv dev_exe[] = {"Google\\Chrome Dev\\Application\\chrome.exe"};
constexpr sv dev_names[] = {"google-chrome-unstable"};

constexpr sv canary_mac[] = {"Library/Application Support/Google/Chrome Canary/NativeMessagingHosts"};
constexpr sv canary_linux[] = {".config/google-chrome-canary/NativeMessagingHosts"};
constexpr sv canary_exe[] = {"Google\\Chrome SxS\\Application\\chrome.exe"};
constexpr sv canary_names[] = {"google-chrome-canary"};

constexpr sv chromium_mac[] = {"Library/Application Support/Chromium/NativeMessagingHosts"};
constexpr sv chromium_linux[] = {".config/chromium/NativeMessagingHosts"};
constexpr sv chromium_keys[] = {"Google\\Chrome", "Chromium"};
constexpr sv chromium_exe[] = {"Chromium\\Application\\chrome.exe"};
constexpr sv chromium_names[] = {"chromium", "chromium-browser"};

constexpr sv edge_mac[] = {"Library/Application Support/Microsoft Edge/NativeMessagingHosts"};
constexpr sv edge_linux[] = {".config/microsoft-edge/NativeMessagingHosts"};
constexpr sv edge_keys[] = {"Google\\Chrome", "Microsoft\\Edge"};
constexpr sv edge_exe[] = {"Microsoft\\Edge\\Application\\msedge.exe"};
constexpr sv edge_names[] = {"microsoft-edge", "microsoft-edge-stable"};

constexpr sv brave_mac[] = {"Library/Application Support/BraveSoftware/Brave-Browser/NativeMessagingHosts",
                            "Library/Application Support/Google/Chrome/NativeMessagingHosts"};
constexpr sv brave_linux[] = {".config/BraveSoftware/Brave-Browser/NativeMessagingHosts"};
constexpr sv brave_exe[] = {"BraveSoftware\\Brave-Browser\\Application\\brave.exe"};
constexpr sv brave_names[] = {"brave-browser", "brave"};

constexpr sv vivaldi_mac[] = {"Library/Application Support/Vivaldi/NativeMessagingHosts",
                              "Library/Application Support/Google/Chrome/NativeMessagingHosts"};
constexpr sv vivaldi_linux[] = {".config/vivaldi/NativeMessagingHosts"};
constexpr sv vivaldi_exe[] = {"Vivaldi\\Application\\vivaldi.exe"};
constexpr sv vivaldi_names[] = {"vivaldi", "vivaldi-stable"};

constexpr sv opera_mac[] = {"Library/Application Support/Google/Chrome/NativeMessagingHosts",
                            "Library/Application Support/com.operasoftware.Opera/NativeMessagingHosts"};
constexpr sv opera_linux[] = {".config/opera/NativeMessagingHosts"};
constexpr sv opera_exe[] = {"Programs\\Opera\\launcher.exe", "Opera\\launcher.exe"};
constexpr sv opera_names[] = {"opera"};

constexpr sv arc_mac[] = {"Library/Application Support/Arc/User Data/NativeMessagingHosts",
                          "Library/Application Support/Google/Chrome/NativeMessagingHosts"};
constexpr sv arc_exe[] = {"Microsoft\\WindowsApps\\Arc.exe"};

constexpr sv firefox_mac[] = {"Library/Application Support/Mozilla/NativeMessagingHosts"};
constexpr sv firefox_linux[] = {".mozilla/native-messaging-hosts"};
constexpr sv firefox_exe[] = {"Mozilla Firefox\\firefox.exe"};
constexpr sv firefox_names[] = {"firefox"};

constexpr sv ffdev_exe[] = {"Firefox Developer Edition\\firefox.exe"};
constexpr sv ffdev_names[] = {"firefox-developer-edition"};

constexpr sv librewolf_mac[] = {"Library/Application Support/LibreWolf/NativeMessagingHosts",
                                "Library/Application Support/Mozilla/NativeMessagingHosts"};
constexpr sv librewolf_linux[] = {".librewolf/native-messaging-hosts", ".mozilla/native-messaging-hosts"};
constexpr sv librewolf_exe[] = {"LibreWolf\\librewolf.exe"};
constexpr sv librewolf_names[] = {"librewolf"};

constexpr sv waterfox_mac[] = {"Library/Application Support/Waterfox/NativeMessagingHosts",
                               "Library/Application Support/Mozilla/NativeMessagingHosts"};
constexpr sv waterfox_linux[] = {".waterfox/native-messaging-hosts", ".mozilla/native-messaging-hosts"};
constexpr sv waterfox_exe[] = {"Waterfox\\waterfox.exe"};
constexpr sv waterfox_names[] = {"waterfox"};

constexpr sv chrome_key[] = {"Google\\Chrome"};
constexpr sv mozilla_key[] = {"Mozilla"};

using F = BrowserFamily;

constexpr std::array<Browser, 15> kBrowsers = {{
    {"chrome", "Google Chrome", chrome_mac, chrome_linux, chrome_key, "Google Chrome.app", "com.google.Chrome",
     chrome_exe, chrome_names, "chrome.exe", "google-chrome", kChromeStorePage, F::chromium, false},
    {"chrome-beta", "Chrome Beta", beta_mac, beta_linux, chrome_key, "Google Chrome Beta.app",
     "com.google.Chrome.beta", beta_exe, beta_names, "chrome.exe", "google-chrome-beta", kChromeStorePage,
     F::chromium, false},
    {"chrome-dev", "Chrome Dev", dev_mac, dev_linux, chrome_key, "Google Chrome Dev.app", "com.google.Chrome.dev",
     dev_exe, dev_names, "chrome.exe", "google-chrome-unstable", kChromeStorePage, F::chromium, false},
    {"chrome-canary", "Chrome Canary", canary_mac, canary_linux, chrome_key, "Google Chrome Canary.app",
     "com.google.Chrome.canary", canary_exe, canary_names, "chrome.exe", "google-chrome-canary", kChromeStorePage,
     F::chromium, false},
    {"chromium", "Chromium", chromium_mac, chromium_linux, chromium_keys, "Chromium.app", "org.chromium.Chromium",
     chromium_exe, chromium_names, "chrome.exe", "chromium", kChromeStorePage, F::chromium, false},
    {"edge", "Microsoft Edge", edge_mac, edge_linux, edge_keys, "Microsoft Edge.app", "com.microsoft.edgemac",
     edge_exe, edge_names, "msedge.exe", "microsoft-edge", kEdgeStorePage, F::chromium, false},
    {"brave", "Brave", brave_mac, brave_linux, chrome_key, "Brave Browser.app", "com.brave.Browser", brave_exe,
     brave_names, "brave.exe", "brave-browser", kChromeStorePage, F::chromium, false},
    {"vivaldi", "Vivaldi", vivaldi_mac, vivaldi_linux, chrome_key, "Vivaldi.app", "com.vivaldi.Vivaldi",
     vivaldi_exe, vivaldi_names, "vivaldi.exe", "vivaldi-stable", kChromeStorePage, F::chromium, false},
    {"opera", "Opera", opera_mac, opera_linux, chrome_key, "Opera.app", "com.operasoftware.Opera", opera_exe,
     opera_names, "opera.exe", "opera", kChromeStorePage, F::chromium, false},
    {"arc", "Arc", arc_mac, none, chrome_key, "Arc.app", "company.thebrowser.Browser", arc_exe, none, "arc.exe",
     "arc", kChromeStorePage, F::chromium, false},
    {"firefox", "Firefox", firefox_mac, firefox_linux, mozilla_key, "Firefox.app", "org.mozilla.firefox",
     firefox_exe, firefox_names, "firefox.exe", "firefox", kFirefoxPage, F::gecko, true},
    {"firefox-dev", "Firefox Developer Edition", firefox_mac, firefox_linux, mozilla_key,
     "Firefox Developer Edition.app", "org.mozilla.firefoxdeveloperedition", ffdev_exe, ffdev_names,
     "firefox.exe", "firefox", kFirefoxPage, F::gecko, true},
    {"librewolf", "LibreWolf", librewolf_mac, librewolf_linux, mozilla_key, "LibreWolf.app",
     "io.gitlab.librewolf-community.librewolf", librewolf_exe, librewolf_names, "librewolf.exe", "librewolf",
     kFirefoxPage, F::gecko, true},
    {"waterfox", "Waterfox", waterfox_mac, waterfox_linux, mozilla_key, "Waterfox.app", "net.waterfox.waterfox",
     waterfox_exe, waterfox_names, "waterfox.exe", "waterfox", kFirefoxPage, F::gecko, true},
    {"safari", "Safari", none, none, none, "Safari.app", "com.apple.Safari", none, none, "safari.exe", "safari",
     kDownloadPage, F::safari, true},
}};

// Process names the packaged builds really run as (the file name of
// /proc/PID/exe), beside the `linux_app_key` they report under.
struct ProcessNames {
  sv linux_app_key;
  std::array<sv, 3> names;
};
constexpr ProcessNames kProcessNames[] = {
    {"google-chrome", {"chrome", "google-chrome-stable"}},
    {"google-chrome-beta", {"chrome"}},
    {"google-chrome-unstable", {"chrome"}},
    {"google-chrome-canary", {"chrome"}},
    {"chromium", {"chromium-browser"}},
    {"microsoft-edge", {"msedge", "microsoft-edge-stable"}},
    {"brave-browser", {"brave"}},
    {"vivaldi-stable", {"vivaldi-bin", "vivaldi"}},
    {"firefox", {"firefox-esr", "firefox-bin"}},
    {"librewolf", {"librewolf-bin"}},
    {"waterfox", {"waterfox-bin"}},
};

bool runs_as(sv linux_app_key, sv app_key) {
  if (linux_app_key.empty() || app_key.empty()) return false;
  if (app_key == linux_app_key) return true;
  for (const auto& p : kProcessNames) {
    if (p.linux_app_key != linux_app_key) continue;
    for (sv name : p.names)
      if (!name.empty() && name == app_key) return true;
  }
  return false;
}

}  // namespace

std::string_view family_text(BrowserFamily family) {
  switch (family) {
    case BrowserFamily::chromium: return "chromium";
    case BrowserFamily::gecko: return "gecko";
    case BrowserFamily::safari: return "safari";
  }
  return "";
}

std::span<const Browser> browsers() { return kBrowsers; }

const Browser* find_browser(std::string_view id) {
  for (const auto& b : kBrowsers)
    if (b.id == id) return &b;
  return nullptr;
}

std::span<const std::string_view> chrome_extension_ids() { return kChromeIds; }

std::string_view firefox_extension_id() { return QT_BRIDGE_EXTENSION_ID_FIREFOX; }

bool app_key_matches_browser(std::string_view app_key, std::string_view tab_app_key) {
  return runs_as(tab_app_key, app_key);
}

const Browser* browser_for_app_key(std::string_view app_key) {
  for (const auto& b : kBrowsers)
    if (runs_as(b.linux_app_key, app_key)) return &b;
  return nullptr;
}

}  // namespace qt::bridge
