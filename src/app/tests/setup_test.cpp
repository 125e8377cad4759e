#include <chrono>
#include <ctime>
#include <thread>

#include "app/deep_link.h"
#include "core/hooks.h"
#include "app/tests/fixture.h"

namespace qt::app::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

TEST_F(Desktop, FirstStartOpensWelcomeAndRegistersTheDefaultShortcuts) {
  ASSERT_TRUE(start());
  EXPECT_EQ(shell->created, (std::vector<std::string>{"main", "notify", "welcome"}));
  EXPECT_FALSE(win("main")->visible);
  EXPECT_FALSE(win("notify")->visible);
  const auto& welcome = win("welcome")->spec();
  EXPECT_EQ(welcome.url, "app://localhost/index.html?window=welcome");
  EXPECT_EQ(welcome.title, "Welcome");
  EXPECT_TRUE(win("welcome")->focused);
  EXPECT_TRUE(shortcuts->is_registered("Ctrl+Alt+T"));
  EXPECT_TRUE(shortcuts->is_registered("CmdOrCtrl+Shift+E"));
  EXPECT_EQ(shell->registered_schemes, std::vector<std::string>{"quorvia-time"});
  EXPECT_TRUE(app.try_get<db::Db>());
  EXPECT_TRUE(app.try_get<core::PendingLink>());
  EXPECT_TRUE(app.try_get<BubbleQueue>());
  EXPECT_EQ(watcher_starts, 1);
  EXPECT_EQ(bridge_refreshes, 1);
}

TEST_F(Desktop, WindowCommandsReachTheCatalogue) {
  signed_in_and_onboarded();
  ASSERT_TRUE(start());
  auto windows = app.try_get<core::WindowOpener>();
  ASSERT_TRUE(windows);
  windows->open_settings_window(app);
  windows->open_settings_window(app);  // brought forward, not made twice
  EXPECT_EQ(shell->created, (std::vector<std::string>{"main", "notify", "settings"}));
  EXPECT_TRUE(win("settings")->visible);
  windows->show_main_window(app);
  EXPECT_TRUE(win("main")->visible);
}

TEST_F(Desktop, FirstWindowFollowsSessionAndWalkthrough) {
  struct Case {
    bool signed_in;
    const char* onboarding;  // nullptr: absent
    std::vector<std::string> created;
  };
  const std::vector<std::string> configured = {"main", "notify"};
  const Case cases[] = {
      {true, "1", configured},
      {true, nullptr, {"main", "notify", "getstarted"}},
      {true, "true", {"main", "notify", "getstarted"}},
      {true, "01", {"main", "notify", "getstarted"}},
      {true, "1 ", {"main", "notify", "getstarted"}},
      {false, "1", {"main", "notify", "welcome"}},
  };
  for (const auto& c : cases) {
    TearDown();
    shell = std::make_shared<platform::FakeShell>();
    app = core::AppHandle{std::make_shared<core::ManagedState>()};
    SetUp();
    *session = c.signed_in;
    if (c.onboarding) seed({{"setting:onboarding_done", c.onboarding}});
    ASSERT_TRUE(start());
    EXPECT_EQ(shell->created, c.created) << (c.onboarding ? c.onboarding : "(absent)");
    EXPECT_EQ(core::onboarding_done(app), c.onboarding && std::string(c.onboarding) == "1");
  }
}

TEST_F(Desktop, SavedPopoverSizeNeedsBothPositiveNumbers) {
  struct Case {
    const char* w;
    const char* h;
    std::optional<platform::Size> size;
  };
  const Case cases[] = {
      {"520", nullptr, std::nullopt},
      {"520", "640.5", platform::Size{520, 641}},
      {"520", "0", std::nullopt},
      {"-3", "600", std::nullopt},
      {"abc", "600", std::nullopt},
      {" 520", "600", std::nullopt},
      {"5e2", "6e2", platform::Size{500, 600}},
  };
  for (const auto& c : cases) {
    TearDown();
    shell = std::make_shared<platform::FakeShell>();
    app = core::AppHandle{std::make_shared<core::ManagedState>()};
    SetUp();
    signed_in_and_onboarded();
    if (c.w) seed({{"setting:window_w", c.w}});
    if (c.h) seed({{"setting:window_h", c.h}});
    ASSERT_TRUE(start());
    auto ops = win("main")->ops;
    bool sized = std::find(ops.begin(), ops.end(), "set_size") != ops.end();
    EXPECT_EQ(sized, c.size.has_value()) << c.w << " x " << (c.h ? c.h : "(absent)");
    if (c.size) {
      EXPECT_EQ(win("main")->size, *c.size);
    }
  }
}

TEST_F(Desktop, RefusedShortcutIsReportedAndTheOtherStillWorks) {
  seed({{"setting:hotkey", "Ctrl+"}});
  CaptureStderr();
  ASSERT_TRUE(start());
  std::string err = GetCapturedStderr();
  EXPECT_EQ(err, "global hotkey Ctrl+ could not be registered: invalid accelerator: Ctrl+\n");
  EXPECT_TRUE(shortcuts->is_registered("CmdOrCtrl+Shift+E"));
}

TEST_F(Desktop, ShortcutsSendHotkeyAndToggle) {
  signed_in_and_onboarded();
  ASSERT_TRUE(start());
  shortcuts->press("Ctrl+Alt+T");
  EXPECT_EQ(events_named("hotkey"), std::vector<std::string>{""});
  shortcuts->press("CmdOrCtrl+Shift+E");
  EXPECT_TRUE(win("main")->visible);
  EXPECT_EQ(events_named("window-shown").size(), 1u);
}

TEST_F(Desktop, StartedDesktopKeepsTheStoresLogSmall) {
  ASSERT_TRUE(start());
  // A host switches the file to write-ahead logging and grows the log past
  // the limit; only the desktop's upkeep brings it back.
  auto host = db::open_store(root / "data" / "time.sqlite");
  ASSERT_TRUE(host) << host.error();
  ASSERT_TRUE(host->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0"));
  const fs::path wal = root / "data" / "time.sqlite-wal";
  auto wal_size = [&] {
    std::error_code ec;
    auto n = fs::file_size(wal, ec);
    return ec ? std::uintmax_t{0} : n;
  };
  const std::string value(3000, 'x');
  for (int i = 0; wal_size() <= (std::uintmax_t{1} << 20) + 65536; ++i) {
    ASSERT_LT(i, 2000) << "the log stays at " << wal_size() << " bytes";
    ASSERT_TRUE(db::meta_put(*host, "tab" + std::to_string(i % 20), value + std::to_string(i)));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (wal_size() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(wal_size(), 0u);
  // Its owner is the state, which ends it when the program lets the state go.
  EXPECT_TRUE(app.try_get<db::WalUpkeep>());
}

TEST_F(Desktop, StoreThatCannotBeOpenedAbortsBeforeAnyWindowShows) {
  fs::create_directories(root);
  std::ofstream(root / "data") << "a file where the folder should be";
  auto st = start();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().rfind("Failed to setup app: ", 0), 0u) << st.error();
  for (const auto& label : shell->window_labels()) EXPECT_FALSE(win(label)->visible) << label;
  EXPECT_FALSE(shortcuts->is_registered("Ctrl+Alt+T"));
  EXPECT_FALSE(app.try_get<db::Db>());
  ASSERT_TRUE(app.try_get<StoreAtFault>());  // for the failure notice
  EXPECT_EQ(app.try_get<StoreAtFault>()->path, root / "data" / "time.sqlite");
}

TEST_F(Desktop, NoDataFolderAborts) {
  services.data_dir = [] { return std::optional<fs::path>(); };
  auto st = start();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Failed to setup app: could not find the application data folder");
  EXPECT_FALSE(app.try_get<StoreAtFault>());
}

TEST_F(Desktop, SessionChangesMoveBetweenWelcomeWalkthroughAndPopover) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(win("welcome"));
  // Signed in on the welcome page: welcome goes, the walkthrough opens.
  *session = true;
  shell->page_emit("welcome", "session-changed", nullptr);
  shell->run_pending();
  EXPECT_FALSE(win("welcome"));
  EXPECT_TRUE(win("getstarted"));
  // Signed out: the popover hides and welcome is back.
  (void)win("main")->show();
  *session = false;
  shell->emit("session-changed", nullptr);
  shell->run_pending();
  EXPECT_FALSE(win("main")->visible);
  EXPECT_TRUE(win("welcome"));
}

TEST_F(Desktop, DeepLinkOfTheFirstStartIsKeptForThePopover) {
  signed_in_and_onboarded();
  app.try_get<DeepLinkService>()->test_command_line(
      {"/usr/bin/quorvia-time",
       "quorvia-time://entry?day=2025-03-14&seconds=5400&notes=Code+review&project=p-17"});
  ASSERT_TRUE(start());
  EXPECT_EQ(app.try_get<core::PendingLink>()->copy(),
            R"({"activity_id":null,"day":"2025-03-14","notes":"Code review","project_id":"p-17","seconds":5400})");
  EXPECT_TRUE(win("main")->visible);
  EXPECT_EQ(events_named("entry:link"), std::vector<std::string>{"main"});
}

// Quit step.
struct QuitStep : Desktop {
  db::Entry running(int64_t started_at, int64_t parallel = 0) {
    db::Entry e;
    e.id = parallel ? "01PARALLEL00000000000000000" : "01PRIMARY000000000000000000";
    e.project_id = "p-1";
    e.spent_on = "2025-03-14";
    e.started_at = started_at;
    e.parallel = parallel;
    e.updated_at = 111;
    e.seconds = 42;
    return e;
  }
  void put(const db::Entry& e) {
    auto conn = db::open_store(root / "data" / "time.sqlite");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::save(*conn, e));
  }
  db::Entry read(const std::string& id) {
    auto guard = app.try_get<db::Db>()->lock();
    auto rows = db::select_entries(guard->conn(), "WHERE id = ?1", {id});
    return rows->front();
  }
};

TEST_F(QuitStep, StopsThePrimaryTimerWhenTheSettingIsExactlyOne) {
  int64_t now = std::time(nullptr);
  seed({{"setting:stop_on_quit", "1"}});
  put(running(now - 1530));
  ASSERT_TRUE(start());
  int64_t rev = read("01PRIMARY000000000000000000").rev;
  stop_running_on_quit(app);
  auto e = read("01PRIMARY000000000000000000");
  ASSERT_TRUE(e.ended_at);
  EXPECT_NEAR(static_cast<double>(*e.ended_at), static_cast<double>(now), 2);
  EXPECT_EQ(e.seconds, *e.ended_at - *e.started_at);
  EXPECT_EQ(e.dirty, 1);
  EXPECT_EQ(e.rev, rev + 1);
  EXPECT_EQ(e.updated_at, 111);
  EXPECT_EQ(e.spent_on, "2025-03-14");
}

TEST_F(QuitStep, FutureStartGivesZeroSeconds) {
  int64_t later = std::time(nullptr) + 3600;
  seed({{"setting:stop_on_quit", "1"}});
  put(running(later));
  ASSERT_TRUE(start());
  stop_running_on_quit(app);
  auto e = read("01PRIMARY000000000000000000");
  EXPECT_EQ(e.ended_at, later);
  EXPECT_EQ(e.seconds, 0);
}

TEST_F(QuitStep, LeavesTimersRunningOtherwise) {
  for (const char* value : {"0", "true", "1 ", ""}) {
    TearDown();
    app = core::AppHandle{std::make_shared<core::ManagedState>()};
    shell = std::make_shared<platform::FakeShell>();
    SetUp();
    if (*value) seed({{"setting:stop_on_quit", value}});
    put(running(std::time(nullptr) - 60));
    ASSERT_TRUE(start());
    stop_running_on_quit(app);
    EXPECT_FALSE(read("01PRIMARY000000000000000000").ended_at) << '"' << value << '"';
  }
}

TEST_F(QuitStep, ParallelTimersAndAPoisonedStoreAreLeftAlone) {
  seed({{"setting:stop_on_quit", "1"}});
  put(running(std::time(nullptr) - 60, 1));
  ASSERT_TRUE(start());
  stop_running_on_quit(app);
  EXPECT_FALSE(read("01PARALLEL00000000000000000").ended_at);

  app.try_get<db::Db>()->poison();
  stop_running_on_quit(app);  // returns without touching anything
  core::AppHandle empty{std::make_shared<core::ManagedState>()};
  stop_running_on_quit(empty);
}

}  // namespace
}  // namespace qt::app::testing
