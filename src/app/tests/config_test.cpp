#include <gtest/gtest.h>

#include "app_config.h"

namespace qt::config {
namespace {

TEST(Config, PolicyCarriesTheServiceOriginToTheLetter) {
  EXPECT_EQ(content_security_policy("https://svc.example"),
            "default-src 'self'; img-src 'self' data: asset: http://asset.localhost; "
            "style-src 'self' 'unsafe-inline'; connect-src 'self' https://svc.example "
            "http://127.0.0.1:* ipc: http://ipc.localhost");
  EXPECT_EQ(app_config().csp, content_security_policy(service_origin()));
}

TEST(Config, ALoopbackServiceOnlyUnderTheAutomationSwitch) {
  const std::string built = "https://svc.example";
  EXPECT_EQ(service_origin_from(built, "1", "http://127.0.0.1:4100"), "http://127.0.0.1:4100");
  for (const char* other : {"https://evil.example", "http://127.0.0.1:4100/", "http://localhost:4100",
                            "http://127.0.0.1:4100@evil.example", "http://127.0.0.1", ""})
    EXPECT_EQ(service_origin_from(built, "1", other), built) << other;
  EXPECT_EQ(service_origin_from(built, nullptr, "http://127.0.0.1:4100"), built);
  EXPECT_EQ(service_origin_from(built, "0", "http://127.0.0.1:4100"), built);
  EXPECT_EQ(service_origin_from(built, "1", nullptr), built);
}

TEST(Config, IdentityAndTheTwoWindows) {
  auto c = app_config();
  EXPECT_EQ(c.identity.product_name, "Quorvia Time");
  EXPECT_EQ(c.identity.identifier, "ai.norvix.quorvia.time");
  EXPECT_EQ(c.identity.version, "1.0.45");
  ASSERT_EQ(c.windows.size(), 2u);
  const auto& main = c.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.width, 410);
  EXPECT_EQ(main.min_width, 410);
  EXPECT_EQ(main.min_height, 500);
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.maximizable);
  EXPECT_FALSE(main.background_throttling);
  const auto& notify = c.windows[1];
  EXPECT_EQ(notify.url, "index.html?window=notify");
  EXPECT_FALSE(notify.visible);
  EXPECT_FALSE(notify.focus);
  EXPECT_FALSE(notify.shadow);
  EXPECT_TRUE(notify.always_on_top);
  EXPECT_FALSE(notify.min_width);
  EXPECT_EQ(c.deep_link_schemes, std::vector<std::string>{"quorvia-time"});
  EXPECT_EQ(c.default_icon_rgba.size(), 4096u);
  EXPECT_EQ(c.updater.endpoint, c.service_origin +
                                    "/api/desktop/updates/{{target}}/{{arch}}/"
                                    "{{current_version}}?bundle={{bundle_type}}");
}

TEST(Config, GrantCoversTheProgramsWindowsAndTheOpenerScope) {
  auto g = app_config().grant;
  EXPECT_TRUE(grant_allows(g, "settings", "autostart|enable"));
  EXPECT_TRUE(grant_allows(g, "main", "event|listen"));
  EXPECT_FALSE(grant_allows(g, "other", "event|listen"));
  EXPECT_FALSE(grant_allows(g, "settings", "window|set_title"));
  EXPECT_FALSE(grant_allows(g, "main", "window|show"));
  EXPECT_TRUE(grant_allows(g, "update", "updater|check"));
  EXPECT_TRUE(grant_allows(g, "update", "updater|download_and_install"));
  EXPECT_TRUE(grant_allows(g, "notify", "crash|envelope"));
  // The deep-link and shortcut plug-ins are driven from the native side only.
  EXPECT_FALSE(grant_allows(g, "main", "deep-link|get_current"));
  EXPECT_FALSE(grant_allows(g, "main", "global-shortcut|register"));
  for (const auto& w : {"entry", "getstarted", "main", "notify", "settings", "update", "welcome"})
    EXPECT_TRUE(grant_allows(g, w, "window|close")) << w;
  EXPECT_TRUE(opener_allows(g, "HTTPS://example.com/"));
  EXPECT_FALSE(opener_allows(g, "https://"));
  EXPECT_TRUE(opener_allows(g, "https://example.com/guide"));
  EXPECT_TRUE(opener_allows(g, "mailto:help@example.com"));
  EXPECT_FALSE(opener_allows(g, "file:///etc/passwd"));
  EXPECT_FALSE(opener_allows(g, "javascript:alert(1)"));
}

}  // namespace
}  // namespace qt::config
