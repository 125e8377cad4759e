#include "bridge/browsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qt::bridge {
namespace {

TEST(BridgeTable, FifteenRowsInTheirOrder) {
  std::vector<std::string> ids;
  for (const auto& b : browsers()) ids.emplace_back(b.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"chrome", "chrome-beta", "chrome-dev", "chrome-canary", "chromium",
                                           "edge", "brave", "vivaldi", "opera", "arc", "firefox", "firefox-dev",
                                           "librewolf", "waterfox", "safari"}));
  for (const auto& b : browsers()) {
    EXPECT_FALSE(b.install_url.empty()) << b.id;
    EXPECT_EQ(b.storeless, b.family != BrowserFamily::chromium) << b.id;
  }
}

TEST(BridgeTable, FindIsExactAndCaseSensitive) {
  EXPECT_EQ(find_browser("Chrome"), nullptr);
  EXPECT_EQ(find_browser(""), nullptr);
  EXPECT_EQ(find_browser("chrome "), nullptr);
  const Browser* dev = find_browser("firefox-dev");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->name, "Firefox Developer Edition");
  EXPECT_EQ(dev->linux_app_key, "firefox");
  EXPECT_EQ(dev->family, BrowserFamily::gecko);
  const Browser* edge = find_browser("edge");
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->app_key, "msedge.exe");
  EXPECT_EQ(edge->linux_app_key, "microsoft-edge");
  EXPECT_EQ(family_text(BrowserFamily::safari), "safari");
}

TEST(BridgeTable, InstallPages) {
  EXPECT_EQ(find_browser("firefox")->install_url, "https://time.quorvia.example/api/desktop/extension/firefox");
  EXPECT_EQ(find_browser("safari")->install_url, "https://time.quorvia.example/download");
  EXPECT_NE(find_browser("edge")->install_url, find_browser("chrome")->install_url);
  EXPECT_EQ(find_browser("brave")->install_url, find_browser("chrome")->install_url);
}

TEST(BridgeAppKeys, ForegroundProcessMatchesTheReportingBrowser) {
  struct Case {
    const char* foreground;
    const char* tab_key;
    bool match;
  };
  const Case cases[] = {
      {"firefox-esr", "firefox", true},  // Debian's build
      {"firefox", "firefox", true},
      {"firefox-bin", "firefox", true},
      {"chromium", "chromium", true},
      {"chrome", "google-chrome", true},  // /opt/google/chrome/chrome
      {"chrome", "google-chrome-beta", true},
      {"msedge", "microsoft-edge", true},
      {"brave", "brave-browser", true},
      {"vivaldi-bin", "vivaldi-stable", true},
      {"opera", "opera", true},
      {"chromium", "firefox", false},
      {"firefox-esr", "chromium", false},
      {"chrome", "chromium", false},
      {"", "", false},
      {"firefox", "", false},
      {"", "firefox", false},
      {"Firefox-ESR", "firefox", false},  // keys are lower case already
  };
  for (const auto& c : cases)
    EXPECT_EQ(app_key_matches_browser(c.foreground, c.tab_key), c.match) << c.foreground << " / " << c.tab_key;
}

TEST(BridgeAppKeys, BrowserForProcessName) {
  ASSERT_NE(browser_for_app_key("firefox-esr"), nullptr);
  EXPECT_EQ(browser_for_app_key("firefox-esr")->id, "firefox");
  EXPECT_EQ(browser_for_app_key("chromium")->id, "chromium");
  EXPECT_EQ(browser_for_app_key("chrome")->id, "chrome");
  EXPECT_EQ(browser_for_app_key("gedit"), nullptr);
  EXPECT_EQ(browser_for_app_key(""), nullptr);
}

}  // namespace
}  // namespace qt::bridge
