// The X11 activity backends against a real X server (run by tests/run_xvfb.sh --wm
// with a window manager).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/x11_activity.h"

namespace qt::platform {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

// A child process to own a window, so its executable names the application.
struct Child {
  pid_t pid = -1;
  explicit Child(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that aborts
      execv(argv[0], const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    // Until the exec the child still runs this test's executable.
    std::string self = process_image_name(getpid());
    eventually([&] { return process_image_name(pid) != self; }, 10000ms);
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

class X11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run through tests/run_xvfb.sh";
    c = xcb_connect(nullptr, &screen_no);
    ASSERT_FALSE(xcb_connection_has_error(c));
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_no; ++i) xcb_screen_next(&it);
    screen = it.data;
    // Own windows count here: the probe takes pid 1 as "this program".
    probe = make_x11_foreground_probe(1);
    ASSERT_TRUE(eventually([&] { return probe->available(); }, 30000ms))
        << "no window manager with _NET_ACTIVE_WINDOW";
    // The window manager announces itself before it has taken the windows
    // that exist already; one mapped in between is never managed. A window
    // mapped again until it is listed shows it manages new windows.
    xcb_window_t w = window("ready?", getpid(), false);
    bool ready = eventually([&] {
      xcb_unmap_window(c, w);
      xcb_map_window(c, w);
      xcb_flush(c);
      return eventually([&] { return managed({w}); }, 1000ms);
    }, 30000ms);
    xcb_destroy_window(c, w);
    xcb_flush(c);
    ASSERT_TRUE(ready) << "the window manager takes no windows";
  }
  void TearDown() override {
    if (c) xcb_disconnect(c);
  }

  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    if (!r) ADD_FAILURE() << "no answer interning " << name;
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    free(r);
    return a;
  }

  // True once the window manager lists every one of `windows` as its client:
  // then it has mapped them and will not move the focus to them later on.
  bool managed(const std::vector<xcb_window_t>& windows) {
    auto cookie = xcb_get_property(c, 0, screen->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096);
    auto* r = xcb_get_property_reply(c, cookie, nullptr);
    if (!r) return false;
    auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    std::vector<xcb_window_t> listed(ids, ids + xcb_get_property_value_length(r) / 4);
    free(r);
    for (auto w : windows)
      if (std::find(listed.begin(), listed.end(), w) == listed.end()) return false;
    return true;
  }

  // Activates `w` until the probe's answer satisfies `ok`; that answer, or
  // nothing when the window manager never gave it.
  std::optional<ForegroundSample> front(xcb_window_t w, bool with_title,
                                        const std::function<bool(const ForegroundSample&)>& ok) {
    std::optional<ForegroundSample> s;
    bool seen = eventually([&] {
      activate(w);  // again until the window manager has taken the new window
      s = probe->foreground_app(with_title);
      return s && ok(*s);
    });
    return seen ? s : std::nullopt;
  }

  xcb_window_t window(const std::string& title, pid_t pid, bool map = true, bool wm_name_only = false) {
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    if (!title.empty()) {
      if (!wm_name_only)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"),
                            8, title.size(), title.data());
      std::string latin = wm_name_only ? title : "legacy";
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                          latin.size(), latin.data());
    }
    std::uint32_t p = static_cast<std::uint32_t>(pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &p);
    if (map) xcb_map_window(c, w);
    xcb_flush(c);
    return w;
  }

  void activate(xcb_window_t w) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom("_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 2;  // from a pager: the window manager obeys at once
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
  }

  void fake(std::uint8_t type, std::uint8_t detail) {
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, screen->root, 0, 0, 0);
  }
  void key(int times) {
    for (int i = 0; i < times; ++i) {
      fake(XCB_KEY_PRESS, 38);
      fake(XCB_KEY_RELEASE, 38);
    }
    xcb_flush(c);
  }
  void button(std::uint8_t b, int times) {
    for (int i = 0; i < times; ++i) {
      fake(XCB_BUTTON_PRESS, b);
      fake(XCB_BUTTON_RELEASE, b);
    }
    xcb_flush(c);
  }

  std::string self_name() { return process_image_name(getpid()); }

  xcb_connection_t* c = nullptr;
  int screen_no = 0;
  xcb_screen_t* screen = nullptr;
  std::shared_ptr<ForegroundProbe> probe;
};

TEST_F(X11, ActiveWindowGivesItsApplicationAndTitle) {
  Child sleeper({"/bin/sleep", "30"});
  auto a = window("Ärger – ÜBER", getpid());
  auto b = window("", sleeper.pid);
  auto legacy = window("Latin \xE9t\xE9", sleeper.pid, true, true);
  // A slow window manager would otherwise focus a window it maps late.
  ASSERT_TRUE(eventually([&] { return managed({a, b, legacy}); }, 10000ms));

  // Each check reads the one answer that was polled for; the focus may move
  // again right after it.
  auto s = front(a, true, [](const ForegroundSample& s) { return s.title == "Ärger – ÜBER"; });
  ASSERT_TRUE(s);
  EXPECT_EQ(s->app_key, self_name());
  EXPECT_EQ(s->app, self_name());
  auto bare = front(a, false, [&](const ForegroundSample& s) { return s.app_key == self_name(); });
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->title, "") << "titles not asked for";

  EXPECT_TRUE(front(b, true, [](const ForegroundSample& s) { return s.app_key == "sleep" && s.title.empty(); }))
      << "a window without a title";

  EXPECT_TRUE(front(legacy, true, [](const ForegroundSample& s) { return s.title == "Latin été"; }))
      << "WM_NAME read as Latin-1 when _NET_WM_NAME is missing";

  // The same window seen by a probe that takes it as its own gives nothing.
  auto own = make_x11_foreground_probe(sleeper.pid);
  EXPECT_FALSE(own->foreground_app(true));
}

TEST_F(X11, LongTitleIsClippedTo511Utf16Units) {
  std::string title(600, 'x');
  auto w = window(title, getpid());
  EXPECT_TRUE(front(w, true, [](const ForegroundSample& s) { return s.title.size() == 511; }));
}

TEST_F(X11, OpenApplicationsListEachVisibleTitledApplicationOnce) {
  Child sleeper({"/bin/sleep", "30"});
  Child hidden_owner({"/usr/bin/tail", "-f", "/dev/null"});
  Child untitled_owner({"/bin/cat"});
  window("one", getpid());
  window("two", getpid());
  window("nap", sleeper.pid);
  window("hidden", hidden_owner.pid, false);
  window("", untitled_owner.pid);
  ASSERT_TRUE(eventually([&] {
    auto apps = probe->open_apps();
    return std::find(apps.begin(), apps.end(), "sleep") != apps.end();
  }));
  auto apps = probe->open_apps();
  EXPECT_EQ(std::count(apps.begin(), apps.end(), self_name()), 1);
  EXPECT_EQ(std::count(apps.begin(), apps.end(), "tail"), 0);
  EXPECT_EQ(std::count(apps.begin(), apps.end(), "cat"), 0);
}

// Root properties that name windows which are gone by the time they are read
// (written here over the window manager's own, which it writes again on the
// next change).
TEST_F(X11, WindowsThatVanishedGiveNothing) {
  auto kept = window("kept", getpid());
  ASSERT_TRUE(eventually([&] { return managed({kept}); }));
  // In front first, so the window manager has no focus change left to write.
  ASSERT_TRUE(front(kept, true, [](const ForegroundSample& s) { return s.title == "kept"; }));
  xcb_window_t gone = window("gone", getpid(), false);  // never mapped: unknown to the manager
  xcb_destroy_window(c, gone);
  auto set_root = [&](const char* prop, std::vector<xcb_window_t> ids) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom(prop), XCB_ATOM_WINDOW, 32,
                        ids.size(), ids.data());
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip: written
  };
  set_root("_NET_ACTIVE_WINDOW", {gone});
  EXPECT_FALSE(probe->foreground_app(true));
  EXPECT_FALSE(probe->foreground_app(false));
  set_root("_NET_ACTIVE_WINDOW", {});
  EXPECT_FALSE(probe->foreground_app(true)) << "an empty active-window property";
  set_root("_NET_CLIENT_LIST", {gone, kept, gone});
  EXPECT_EQ(probe->open_apps(), std::vector<std::string>{self_name()});
  set_root("_NET_CLIENT_LIST", {gone});
  EXPECT_TRUE(probe->open_apps().empty());
}

TEST_F(X11, CountsKeysAndClicksButNotWheelTurns) {
  auto counter = make_x11_input_counter();
  ASSERT_TRUE(counter->available());
  counter->start();
  ASSERT_TRUE(eventually([&] { return counter->hook_active(); }));
  counter->start();  // a second start while one runs does nothing
  auto keys0 = counter->key_count(), clicks0 = counter->click_count();
  key(3);
  button(1, 2);
  button(3, 1);
  for (std::uint8_t wheel = 4; wheel <= 7; ++wheel) button(wheel, 2);
  ASSERT_TRUE(eventually([&] {
    return counter->key_count() - keys0 == 3 && counter->click_count() - clicks0 == 3;
  }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(counter->key_count() - keys0, 3u);
  EXPECT_EQ(counter->click_count() - clicks0, 3u);

  counter->stop();
  ASSERT_TRUE(eventually([&] { return !counter->hook_active(); }));
  auto keys1 = counter->key_count();
  key(2);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(counter->key_count(), keys1) << "stopped: nothing counted";

  // Started again right away: the old thread must be gone first, then it counts.
  ASSERT_TRUE(eventually([&] {
    counter->start();
    return counter->hook_active();
  }));
  key(1);
  EXPECT_TRUE(eventually([&] { return counter->key_count() == keys1 + 1; }));
  counter->stop();
}

TEST_F(X11, IdleTimeFallsToZeroAfterInput) {
  auto idle = make_x11_idle_source();
  ASSERT_TRUE(idle->idle_ms());
  auto idle_for = [&](auto pred) {
    auto ms = idle->idle_ms();
    return ms && pred(*ms);
  };
  ASSERT_TRUE(eventually([&] { return idle_for([](auto ms) { return ms >= 1000; }); }));
  key(1);
  EXPECT_TRUE(eventually([&] { return idle_for([](auto ms) { return ms < 1000; }); }));
}

// In a process of its own: the input thread reads DISPLAY while it starts, so
// the variable is never set back here under a running thread.
TEST(NoDisplayDeathTest, EveryProbeAnswersNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto check = [] {
    unsetenv("DISPLAY");
    auto services = make_x11_activity_services();
    int wrong = 0;
    if (services->probe->foreground_app(true)) wrong |= 1;
    if (!services->probe->open_apps().empty()) wrong |= 2;
    if (services->probe->available()) wrong |= 4;
    if (services->idle->idle_ms()) wrong |= 8;
    if (services->input->available()) wrong |= 16;
    services->input->start();
    std::this_thread::sleep_for(100ms);
    if (services->input->hook_active()) wrong |= 32;
    std::_Exit(wrong);
  };
  EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "")
      << "exit code bits: 1 foreground, 2 open apps, 4 available, 8 idle, 16 input, 32 hook";
}

TEST(AppKey, LowerCasesEveryCasedLetter) {
  struct Case {
    const char* file;
    const char* key;
    const char* app;
  } cases[] = {
      {"Firefox", "firefox", "Firefox"},
      {"SETUP.EXE", "setup.exe", "SETUP.EXE"},
      {"tool.exe", "tool.exe", "tool"},
      {"ÄPFEL-ÉTÉ", "äpfel-été", "ÄPFEL-ÉTÉ"},
      {"ΣΟΦΙΑ", "σοφια", "ΣΟΦΙΑ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_key_of(c.file), c.key) << c.file;
    EXPECT_EQ(app_name_of(c.file), c.app) << c.file;
  }
}

TEST(ProcessImageName, FileNameOfTheRunningExecutable) {
  Child sleeper({"/bin/sleep", "30"});
  EXPECT_EQ(process_image_name(sleeper.pid), "sleep");
  EXPECT_EQ(process_image_name(0), "");
  EXPECT_EQ(process_image_name(999999999), "");
}

}  // namespace
}  // namespace qt::platform
