#include <gtest/gtest.h>

#include "bridge/browsers.h"
#include "bridge/host.h"
#include "bridge/manifests.h"

namespace qt::bridge {
namespace {

using Args = std::vector<std::string>;

TEST(BridgeLaunch, ArgumentForms) {
  const std::string origin = chrome_allowed_origins()[1];
  struct Case {
    Args args;
    bool host;
  };
  const Case cases[] = {
      {{}, false},
      {{"--nm-host"}, true},
      {{"--NM-HOST"}, false},
      {{"--nm-host=1"}, false},
      {{origin}, true},
      {{origin, "--parent-window=0"}, true},
      {{"--parent-window=1234"}, true},
      {{"moz-extension://9f2c/"}, true},
      {{"/home/a/.mozilla/native-messaging-hosts/ai.norvix.quorvia_time.json", "bridge@quorvia.example"}, true},
      {{"/x/ai.norvix.quorvia_time.gecko.json"}, true},
      {{"/x/ai.norvix.quorvia_time.chromium.json"}, true},
      {{"/x/ai.norvix.quorvia_time.safari.json"}, false},
      {{"/x/AI.NORVIX.QUORVIA_TIME.json"}, false},
      {{"/x/ai.norvix.quorvia_time.json.bak"}, false},
      {{"quorvia-time://entry/01ABC"}, false},
      {{"quorvia-time://entry?id=01ABC&x=ai.norvix.quorvia_time.json"}, false},
      {{"quorvia-time:ai.norvix.quorvia_time.json"}, false},
      {{"--minimized", "quorvia-time://entry?x=/ai.norvix.quorvia_time.gecko.json"}, false},
      {{"ai.norvix.quorvia_time.json"}, false},
      {{"--minimized", "quorvia-time://x"}, false},
      {{"CHROME-EXTENSION://abc/"}, false},
      {{"x", "--nm-host"}, true},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(is_native_messaging_launch(c.args), c.host) << shown;
  }
}

TEST(BridgeLaunch, CallerCheck) {
  const auto origins = chrome_allowed_origins();
  ASSERT_EQ(origins.size(), 3u);
  const std::string manifest = "/home/a/.mozilla/native-messaging-hosts/ai.norvix.quorvia_time.json";
  const std::string our_addon(firefox_extension_id());
  struct Case {
    Args args;
    bool allowed;
  };
  const Case cases[] = {
      {{"--nm-host"}, true},
      {{origins[0]}, true},
      {{origins[1], "--parent-window=0"}, true},
      {{origins[2]}, true},
      {{"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"}, false},
      {{"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/", "--nm-host"}, false},
      {{origins[0].substr(0, origins[0].size() - 1)}, false},  // without the closing slash
      {{manifest, our_addon}, true},
      {{manifest}, true},
      {{manifest, "other@addon.example"}, false},
      {{manifest, our_addon + "x"}, false},
      // An id that itself looks like a host-mode argument is still an id.
      {{"/x/ai.norvix.quorvia_time.json", "evil@ai.norvix.quorvia_time.json"}, false},
      {{manifest, "--nm-host"}, false},
      {{manifest, "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"}, false},
      {{"moz-extension://9f2c/"}, true},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(caller_allowed(c.args), c.allowed) << shown;
  }
}

}  // namespace
}  // namespace qt::bridge
