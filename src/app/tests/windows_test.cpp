#include <thread>

#include "app/deep_link.h"
#include "app/tests/fixture.h"

namespace qt::app::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

TEST(Catalogue, RunTimeWindows) {
  struct Case {
    const char* label;
    const char* title;
    double w, h;
    std::optional<double> min_w, min_h;
    bool resizable;
  };
  const Case cases[] = {
      {"welcome", "Welcome", 420, 480, {}, {}, false},
      {"getstarted", "Get Started", 460, 540, {}, {}, false},
      {"settings", "Quorvia Time Settings", 960, 700, 720, 560, true},
      {"update", "Update Quorvia Time", 440, 300, {}, {}, false},
  };
  for (const auto& c : cases) {
    auto spec = catalogue_spec(c.label);
    ASSERT_TRUE(spec) << c.label;
    EXPECT_EQ(spec->url, std::string("app://localhost/index.html?window=") + c.label);
    EXPECT_EQ(spec->title, c.title);
    EXPECT_EQ(spec->width, c.w);
    EXPECT_EQ(spec->height, c.h);
    EXPECT_EQ(spec->min_width, c.min_w);
    EXPECT_EQ(spec->min_height, c.min_h);
    EXPECT_EQ(spec->resizable, c.resizable);
    EXPECT_TRUE(spec->center);
    EXPECT_TRUE(spec->visible);
    EXPECT_TRUE(spec->show_when_loaded);  // never over the screen's stale pixels
    EXPECT_TRUE(spec->decorations);
  }
  auto entry = catalogue_spec("entry");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->title, "New Time Entry");
  EXPECT_FALSE(entry->visible);
  EXPECT_FALSE(entry->decorations);
  EXPECT_TRUE(entry->transparent);
  EXPECT_FALSE(entry->shadow);
  EXPECT_TRUE(entry->skip_taskbar);
  EXPECT_FALSE(catalogue_spec("main"));
}

TEST_F(Desktop, ConfiguredWindowsAreMadeHiddenFromTheirRecords) {
  signed_in_and_onboarded();
  ASSERT_TRUE(start());
  const auto& main = win("main")->spec();
  EXPECT_EQ(main.url, "app://localhost/index.html");
  EXPECT_EQ(main.title, "Quorvia Time");
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.transparent);
  EXPECT_FALSE(main.decorations);
  EXPECT_FALSE(main.background_throttling);
  const auto& notify = win("notify")->spec();
  EXPECT_EQ(notify.url, "app://localhost/index.html?window=notify");
  EXPECT_FALSE(notify.focus);
  EXPECT_TRUE(notify.always_on_top);
}

TEST_F(Desktop, OpeningTwiceCreatesOnceAndClosedWindowsAreMadeAgain) {
  signed_in_and_onboarded();
  ASSERT_TRUE(start());
  open_settings_window(app);
  (void)win("settings")->hide();
  win("settings")->focused = false;
  open_settings_window(app);
  EXPECT_EQ(std::count(shell->created.begin(), shell->created.end(), "settings"), 1);
  EXPECT_TRUE(win("settings")->visible);
  EXPECT_TRUE(win("settings")->focused);

  open_update_window(app);
  shell->request_close("update");
  EXPECT_FALSE(win("update"));
  open_update_window(app);
  EXPECT_EQ(std::count(shell->created.begin(), shell->created.end(), "update"), 2);
}

TEST_F(Desktop, WindowsThatLiveForTheRunHideOnClose) {
  signed_in_and_onboarded();
  ASSERT_TRUE(start());
  shell->on_window_event([this](platform::WindowEvent& e) { on_window_event(app, e); });
  open_settings_window(app);
  open_entry_window(app);
  open_welcome_window(app);
  for (const char* label : {"main", "notify", "settings", "entry"}) {
    (void)win(label)->show();
    shell->request_close(label);
    ASSERT_TRUE(win(label)) << label;
    EXPECT_FALSE(win(label)->visible) << label;
  }
  shell->request_close("welcome");
  EXPECT_FALSE(win("welcome"));
}

TEST_F(Desktop, FailedWindowIsReported) {
  shell->failing_windows = {"welcome"};
  CaptureStderr();
  ASSERT_TRUE(start());  // only reported
  EXPECT_EQ(GetCapturedStderr(), "could not open the welcome window: fake failure: create welcome\n");
  shell->failing_windows = {"settings"};
  CaptureStderr();
  open_settings_window(app);
  EXPECT_EQ(GetCapturedStderr(),
            "could not open the settings window: fake failure: create settings\n");
}

TEST_F(Desktop, ToggleFollowsSignInAndWalkthrough) {
  ASSERT_TRUE(start());
  shell->request_close("welcome");
  toggle_main_window(app);
  EXPECT_TRUE(win("welcome"));
  EXPECT_FALSE(win("main")->visible);

  *session = true;
  toggle_main_window(app);
  EXPECT_TRUE(win("getstarted"));
  EXPECT_FALSE(win("main")->visible);
}

TEST_F(Desktop, ToggleShowsHidesAndHonoursTheRecentHide) {
  signed_in_and_onboarded();
  ASSERT_TRUE(start());
  toggle_main_window(app);
  EXPECT_TRUE(win("main")->visible);
  EXPECT_EQ(events_named("window-shown").size(), 1u);
  toggle_main_window(app);
  EXPECT_FALSE(win("main")->visible);

  // Hidden by losing the focus just now (a click on the tray icon): stays closed.
  auto hidden_at = app.try_get<HiddenAt>();
  hidden_at->with([](auto& v) { v = std::chrono::steady_clock::now(); });
  toggle_main_window(app);
  EXPECT_FALSE(win("main")->visible);
  // The instant was taken: the next toggle opens it.
  toggle_main_window(app);
  EXPECT_TRUE(win("main")->visible);

  (void)win("main")->hide();
  hidden_at->with([](auto& v) { v = std::chrono::steady_clock::now() - std::chrono::milliseconds(400); });
  toggle_main_window(app);
  EXPECT_TRUE(win("main")->visible);
}

TEST_F(Desktop, ToggleWhileDetachedBringsABuriedPopoverForward) {
  signed_in_and_onboarded();
  ASSERT_TRUE(start());
  app.try_get<core::DetachState>()->detached = true;
  (void)win("main")->show();
  win("main")->focused = false;
  toggle_main_window(app);
  EXPECT_TRUE(win("main")->visible);
  EXPECT_TRUE(win("main")->focused);
  toggle_main_window(app);
  EXPECT_FALSE(win("main")->visible);
}

TEST_F(Desktop, DeepLinksNeedSignInAndWalkthroughAndKeepTheNewest) {
  const std::string a = "quorvia-time://entry?day=2025-03-14&seconds=60";
  const std::string b = "quorvia-time://entry?day=2025-03-15&seconds=120";
  ASSERT_TRUE(start());
  auto pending = [&] {
    return app.try_get<core::PendingLink>()->copy();
  };
  handle_deep_link(app, a);  // signed out
  EXPECT_FALSE(pending());
  *session = true;
  handle_deep_link(app, a);  // walkthrough not finished
  EXPECT_FALSE(pending());
  EXPECT_TRUE(events_named("entry:link").empty());

  seed({{"setting:onboarding_done", "1"}});
  handle_deep_link(app, a);
  handle_deep_link(app, b);
  EXPECT_EQ(nlohmann::json::parse(*pending())["day"], "2025-03-15");
  EXPECT_EQ(events_named("entry:link"), (std::vector<std::string>{"main", "main"}));

  // A refused link changes nothing.
  shell->clear_sent();
  handle_deep_link(app, "quorvia-time://entry?day=2025-03-16");
  EXPECT_EQ(nlohmann::json::parse(*pending())["day"], "2025-03-15");
  EXPECT_TRUE(shell->sent().empty());

  // An event with one invalid URL is dropped whole.
  on_deep_link_urls(app, nlohmann::json::array({a, "not a url"}));
  EXPECT_EQ(nlohmann::json::parse(*pending())["day"], "2025-03-15");
  on_deep_link_urls(app, nlohmann::json::array({b, a}));
  EXPECT_EQ(nlohmann::json::parse(*pending())["day"], "2025-03-14");
}

TEST_F(Desktop, SecondStartShowsMainAndHandsOverItsLink) {
  ASSERT_TRUE(start());
  (void)shell->claim_single_instance({"quorvia-time"}, [this](const auto& argv, const auto& cwd) {
    on_second_instance(app, argv, cwd);
  });
  // Signed out: main still comes up; the link is refused.
  shell->second_start({"/usr/bin/quorvia-time", "quorvia-time://entry?day=2025-03-14&seconds=60"},
                      "/tmp");
  EXPECT_TRUE(win("main")->visible);
  EXPECT_TRUE(win("main")->focused);
  EXPECT_TRUE(events_named("entry:link").empty());

  *session = true;
  seed({{"setting:onboarding_done", "1"}});
  (void)win("main")->hide();
  shell->second_start({"/usr/bin/quorvia-time"}, "/tmp");
  EXPECT_TRUE(win("main")->visible);
  shell->second_start({"/usr/bin/quorvia-time", "a", "b"}, "/tmp");
  EXPECT_TRUE(events_named("entry:link").empty());
  shell->second_start({"/usr/bin/quorvia-time", "quorvia-time://entry?day=2025-03-14&seconds=60"},
                      "/tmp");
  EXPECT_EQ(events_named("entry:link"), std::vector<std::string>{"main"});
}

TEST_F(Desktop, SchemeServesTheEmbeddedPageAndScopedScreenshots) {
  ASSERT_TRUE(start());
  fs::create_directories(root / "data/shots");
  std::ofstream(root / "data/shots/a.jpg") << "JPEG";
  std::ofstream(root / "data/time.txt") << "secret";
  const std::string csp = "default-src 'self'";
  shell->on_scheme_request([&](const platform::SchemeRequest& r) {
    return answer_scheme_request(embedded_assets(), csp, root / "data/shots", r);
  });
  if (!embedded_assets().files.empty()) {
    auto page = shell->fetch("app://localhost/index.html?window=update");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.mime_type, "text/html");
    ASSERT_FALSE(page.headers.empty());
    EXPECT_EQ(page.headers[0].first, "Content-Security-Policy");
    EXPECT_EQ(page.headers[0].second.rfind("default-src 'self'; script-src 'self' 'sha256-", 0), 0u);
    auto climb = shell->fetch("app://localhost/..%2F..%2Fetc%2Fpasswd");
    EXPECT_EQ(climb.body, page.body);
  }
  std::string shot = (root / "data/shots/a.jpg").string();
  auto ok = shell->fetch("asset://localhost/" + std::string("%2F") + shot.substr(1));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "JPEG");
  EXPECT_EQ(ok.mime_type, "image/jpeg");
  auto outside = shell->fetch("asset://localhost/%2F" + (root / "data/shots/../time.txt").string().substr(1));
  EXPECT_EQ(outside.status, 403);
  EXPECT_EQ(outside.body.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace qt::app::testing
