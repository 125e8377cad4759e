// The session probe and a start whose credential store answers late.
#include "app/deep_link.h"
#include "app/tray_menu.h"
#include "app/tests/fixture.h"

namespace qt::app::testing {
namespace {

// A probe whose asks and posted tasks wait in queues for the test.
struct Probe : ::testing::Test {
  bool stored = false;
  int asked = 0;
  std::vector<SessionProbe::Task> running, posted;
  std::vector<bool> changes;
  SessionProbe probe{[this] {
                       ++asked;
                       return stored;
                     },
                     [this](SessionProbe::Task t) { running.push_back(std::move(t)); },
                     [this](SessionProbe::Task t) { posted.push_back(std::move(t)); }};

  void SetUp() override {
    probe.on_change([this](bool on) { changes.push_back(on); });
  }
  void finish_ask() {
    ASSERT_FALSE(running.empty());
    auto t = std::move(running.front());
    running.erase(running.begin());
    t();
  }
  void run_posted() {
    auto tasks = std::move(posted);
    posted.clear();
    for (auto& t : tasks) t();
  }
};

TEST_F(Probe, SignedOutUntilTheAnswerComesThenAChangeIsAnnounced) {
  int known_runs = 0;
  probe.when_known([&] { ++known_runs; });
  probe.ask_first();
  probe.ask_first();  // asked once only
  EXPECT_EQ(running.size(), 1u);
  EXPECT_FALSE(probe.known());
  EXPECT_FALSE(probe.signed_in());

  stored = true;
  finish_ask();
  EXPECT_EQ(probe.known(), std::optional<bool>(true));
  run_posted();
  EXPECT_EQ(known_runs, 1);
  EXPECT_EQ(changes, std::vector<bool>{true});

  // Asked again with the same answer: nothing to announce.
  probe.ask();
  finish_ask();
  run_posted();
  EXPECT_EQ(changes, std::vector<bool>{true});
  // Known already: when_known runs (posted) at once.
  probe.when_known([&] { ++known_runs; });
  run_posted();
  EXPECT_EQ(known_runs, 2);

  // The token removed behind the program's back: the next ask says so.
  stored = false;
  EXPECT_TRUE(probe.recheck());  // what is known now
  finish_ask();
  run_posted();
  EXPECT_FALSE(probe.signed_in());
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(Probe, AFirstAnswerOfSignedOutAnnouncesNothing) {
  int known_runs = 0;
  probe.when_known([&] { ++known_runs; });
  probe.ask();
  finish_ask();
  run_posted();
  EXPECT_EQ(probe.known(), std::optional<bool>(false));
  EXPECT_EQ(known_runs, 1);
  EXPECT_TRUE(changes.empty());
}

TEST_F(Probe, ANoteIsNewerThanTheAskUnderWay) {
  int known_runs = 0;
  probe.when_known([&] { ++known_runs; });
  probe.ask();
  // Signed in while the store was being asked: the note counts at once...
  probe.note(true);
  EXPECT_TRUE(probe.signed_in());
  run_posted();
  EXPECT_EQ(known_runs, 1);
  // ...and the older answer that comes afterwards is dropped.
  finish_ask();
  run_posted();
  EXPECT_TRUE(probe.signed_in());
  EXPECT_TRUE(changes.empty());  // notes are announced by the sign-in itself

  // A sign-out during a late ask that would still find the token.
  stored = true;
  probe.ask();
  probe.note(false);
  finish_ask();
  run_posted();
  EXPECT_FALSE(probe.signed_in());
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(known_runs, 1);
}

// A keyring that is gone or locked gives no answer: what was known stands.
TEST(ProbeFailures, AFailedAskKeepsTheLastAnswer) {
  std::optional<bool> answer;
  std::vector<SessionProbe::Task> posted;
  std::vector<bool> changes;
  SessionProbe probe([&] { return answer; }, [](SessionProbe::Task t) { t(); },
                     [&](SessionProbe::Task t) { posted.push_back(std::move(t)); });
  probe.on_change([&](bool on) { changes.push_back(on); });
  int known_runs = 0;
  probe.when_known([&] { ++known_runs; });

  probe.ask();  // failed, nothing known: signed out, and the waiters go on
  EXPECT_EQ(probe.known(), std::optional<bool>(false));
  answer = true;
  probe.ask();
  answer = std::nullopt;
  probe.ask();
  EXPECT_EQ(probe.known(), std::optional<bool>(true));
  probe.note(false);
  probe.ask();
  EXPECT_EQ(probe.known(), std::optional<bool>(false));
  for (auto& t : posted) t();
  EXPECT_EQ(known_runs, 1);
  EXPECT_EQ(changes, std::vector<bool>{true});
}

TEST_F(Probe, OneAskAtATimeAndOneMoreForRequestsMeanwhile) {
  probe.ask();
  probe.ask();
  probe.ask();
  EXPECT_EQ(running.size(), 1u);  // a hung store holds one thread, not one per question
  stored = true;
  finish_ask();                   // answers, then asks once more on the same thread
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(running.empty());
  probe.ask();
  EXPECT_EQ(running.size(), 1u);  // free again
}

// The desktop with a credential store that has not answered yet.
struct LateDesktop : Desktop {
  void SetUp() override {
    Desktop::SetUp();
    late_keyring = true;
  }
  bool item_enabled(const std::string& id) {
    for (const auto& item : icon()->spec.menu)
      if (item.id == id) return item.enabled;
    ADD_FAILURE() << "no item " << id;
    return false;
  }
};

TEST_F(LateDesktop, StartGoesOnSignedOutAndFollowsALateSignedIn) {
  seed({{"setting:onboarding_done", "1"}});
  ASSERT_TRUE(start());
  EXPECT_EQ(asks.size(), 1u);
  // Set-up is done without the answer: tray, shortcuts, no first window yet.
  EXPECT_TRUE(icon());
  EXPECT_TRUE(shortcuts->is_registered("Ctrl+Alt+T"));
  EXPECT_FALSE(win("welcome"));
  EXPECT_FALSE(item_enabled("detach"));
  // After the short wait the first window opens as for a signed-out person;
  // the main-thread callers go by that too.
  EXPECT_EQ(run_workers(), 1u);
  shell->run_pending();
  EXPECT_TRUE(win("welcome"));
  toggle_main_window(app);
  EXPECT_FALSE(win("main")->visible);

  // The answer comes: signed in. It is sent as "session-changed", welcome
  // closes, the tray's items follow; onboarded, so no walkthrough.
  session->stored = true;
  answer_asks();
  shell->run_pending();
  EXPECT_EQ(events_named("session-changed"), std::vector<std::string>{""});
  EXPECT_FALSE(win("welcome"));
  EXPECT_FALSE(win("getstarted"));
  EXPECT_TRUE(item_enabled("detach"));
  EXPECT_TRUE(item_enabled("refresh"));
  toggle_main_window(app);
  EXPECT_TRUE(win("main")->visible);
}

TEST_F(LateDesktop, AnAnswerWithinTheWaitOpensTheWindowSetUpWouldHaveOpened) {
  struct Case {
    bool stored;
    const char* onboarding;
    std::vector<std::string> created;
    size_t announced;
  };
  const Case cases[] = {
      {true, nullptr, {"main", "notify", "getstarted"}, 1},
      {true, "1", {"main", "notify"}, 1},
      {false, "1", {"main", "notify", "welcome"}, 0},
  };
  for (const auto& c : cases) {
    TearDown();
    shell = std::make_shared<platform::FakeShell>();
    app = core::AppHandle{std::make_shared<core::ManagedState>()};
    workers.clear();
    Desktop::SetUp();
    late_keyring = true;
    session->stored = c.stored;
    if (c.onboarding) seed({{"setting:onboarding_done", c.onboarding}});
    ASSERT_TRUE(start());
    answer_asks();
    shell->run_pending();
    run_workers();  // the wait ends after the answer: nothing more
    shell->run_pending();
    EXPECT_EQ(shell->created, c.created) << c.stored << " " << (c.onboarding ? c.onboarding : "-");
    EXPECT_EQ(events_named("session-changed").size(), c.announced);
  }
}

TEST_F(LateDesktop, AWalkthroughStillToDoOpensWhenTheLateAnswerComes) {
  ASSERT_TRUE(start());
  run_workers();
  shell->run_pending();
  ASSERT_TRUE(win("welcome"));
  session->stored = true;
  answer_asks();
  shell->run_pending();
  EXPECT_FALSE(win("welcome"));
  EXPECT_TRUE(win("getstarted"));
}

TEST_F(LateDesktop, ASignOutNotedMeanwhileOutweighsTheLateAnswer) {
  ASSERT_TRUE(start());
  run_workers();
  shell->run_pending();
  // The person signs out while the hung store's ask is under way; the store
  // acted on the ask before the removal, so its answer says "signed in".
  session->stored = true;
  session->noted(false);
  answer_asks();
  shell->run_pending();
  EXPECT_FALSE(signed_in(app));
  EXPECT_TRUE(events_named("session-changed").empty());
  EXPECT_TRUE(win("welcome"));
}

// The credential store set-up hands to the sign-in tells the probe what it
// did to the token at once, whatever the store would answer an ask.
TEST_F(LateDesktop, TheSignInsCredentialWritesReachTheProbe) {
  seed({{"setting:onboarding_done", "1"}});
  ASSERT_TRUE(start());
  auto store = app.try_get<platform::CredentialStore>();
  ASSERT_TRUE(store);
  auto entry = store->entry("ai.norvix.quorvia.time", "refresh_token");
  ASSERT_TRUE(entry.ok());
  ASSERT_TRUE((*entry)->write("rt"));
  EXPECT_TRUE(signed_in(app));
  EXPECT_EQ(credentials->get("ai.norvix.quorvia.time", "refresh_token"), std::optional<std::string>("rt"));
  ASSERT_TRUE((*entry)->remove());
  EXPECT_FALSE(signed_in(app));
  EXPECT_EQ(app.try_get<SessionProbe>()->known(), std::optional<bool>(false));
  // Other entries say nothing of the session.
  ASSERT_TRUE((*store->entry("ai.norvix.quorvia.time", "other"))->write("x"));
  EXPECT_FALSE(signed_in(app));
}

TEST_F(LateDesktop, ADeepLinkWaitsForTheAnswer) {
  seed({{"setting:onboarding_done", "1"}});
  app.try_get<DeepLinkService>()->test_command_line(
      {"/usr/bin/quorvia-time", "quorvia-time://entry?day=2025-03-14&seconds=60"});
  ASSERT_TRUE(start());
  shell->run_pending();
  EXPECT_FALSE(app.try_get<core::PendingLink>()->copy());
  EXPECT_FALSE(win("main")->visible);
  session->stored = true;
  answer_asks();
  shell->run_pending();
  EXPECT_EQ(nlohmann::json::parse(*app.try_get<core::PendingLink>()->copy())["day"], "2025-03-14");
  EXPECT_TRUE(win("main")->visible);
  EXPECT_EQ(events_named("entry:link"), std::vector<std::string>{"main"});

  // Signed out in the end: the waiting link is dropped like any other.
  TearDown();
  shell = std::make_shared<platform::FakeShell>();
  app = core::AppHandle{std::make_shared<core::ManagedState>()};
  workers.clear();
  SetUp();
  seed({{"setting:onboarding_done", "1"}});
  ASSERT_TRUE(start());
  handle_deep_link(app, "quorvia-time://entry?day=2025-03-14&seconds=60");
  session->stored = false;
  answer_asks();
  shell->run_pending();
  EXPECT_FALSE(app.try_get<core::PendingLink>()->copy());
  EXPECT_TRUE(events_named("entry:link").empty());
}

}  // namespace
}  // namespace qt::app::testing
