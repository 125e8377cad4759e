#pragma once
// A desktop on the fakes: the in-memory shell and shortcuts, a store file in
// a temporary folder, and a switch for whether a session is stored.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app_config.h"
#include "db/store.h"
#include "db/wal_upkeep.h"
#include "app/app_shell.h"
#include "app/setup.h"
#include "app/state.h"
#include "app/windows.h"
#include "platform/fake/fake_credential.h"
#include "platform/fake/fake_opener.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/fake_shortcuts.h"
#include "platform/fake/fake_tray.h"

namespace qt::app::testing {

namespace fs = std::filesystem;

// The stored refresh token. Setting it stands for a sign-in or sign-out of
// the program's own, which the session probe notes at once; `stored` alone is
// what the credential store answers the next ask.
struct StoredToken {
  std::atomic<bool> stored{false};
  std::function<void(bool)> noted;
  StoredToken& operator=(bool on) {
    stored = on;
    if (noted) noted(on);
    return *this;
  }
};

struct Desktop : ::testing::Test {
  fs::path root;
  std::shared_ptr<platform::FakeShell> shell = std::make_shared<platform::FakeShell>();
  std::shared_ptr<platform::FakeShortcuts> shortcuts = std::make_shared<platform::FakeShortcuts>();
  std::shared_ptr<platform::FakeOpener> opener = std::make_shared<platform::FakeOpener>();
  std::shared_ptr<platform::FakeTray> tray = std::make_shared<platform::FakeTray>();
  std::shared_ptr<StoredToken> session = std::make_shared<StoredToken>();
  // The credential store the sign-in is handed (through manage_services).
  std::shared_ptr<platform::FakeCredentialStore> credentials = std::make_shared<platform::FakeCredentialStore>();
  // With a late keyring the asks wait here for answer_asks(); else each is
  // answered at once, as a quick Secret Service does.
  bool late_keyring = false;
  // The probe asks `credentials` as the desktop's does, not `session`.
  bool asks_the_keyring = false;
  std::vector<std::function<void()>> asks;
  core::AppHandle app{std::make_shared<core::ManagedState>()};
  Services services;
  std::vector<std::function<void()>> workers;
  int watcher_starts = 0;
  int bridge_refreshes = 0;

  void SetUp() override {
    static int counter = 0;
    root = fs::temp_directory_path() /
           ("qt-app-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(root);
    fs::create_directories(root);
    services.shell = shell;
    services.shortcuts = shortcuts;
    services.opener = opener;
    services.tray = tray;
    services.credentials = credentials;
    // Snap, slide and drag watch wait for run_workers() on the test's thread.
    app.state->manage(std::make_shared<WorkerStarter>(
        WorkerStarter{[this](std::function<void()> work) { workers.push_back(std::move(work)); }}));
    auto token = session;
    if (!asks_the_keyring) services.stored_session_known = [token] { return token->stored.load(); };
    services.ask_off_main = [this](std::function<void()> ask) {
      if (late_keyring) asks.push_back(std::move(ask));
      else ask();
    };
    services.first_window_wait = std::chrono::milliseconds(0);
    services.data_dir = [this] { return std::optional<fs::path>(root / "data"); };
    services.refresh_bridge_manifests = [this] { ++bridge_refreshes; };
    services.start_activity_watcher = [this](const core::AppHandle&) { ++watcher_starts; };
    manage_services(app, services);
    session->noted = [this](bool on) { app.try_get<SessionProbe>()->note(on); };
  }
  void TearDown() override {
    // The store's log upkeep has a connection of its own: it ends first, so nothing
    // makes or drops files in the folder while it goes.
    if (auto upkeep = app.try_get<db::WalUpkeep>()) upkeep->stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    if (ec) ADD_FAILURE() << "cannot remove " << root << ": " << ec.message();
  }

  // Writes settings into the store before the start.
  void seed(std::initializer_list<std::pair<const char*, const char*>> values) {
    auto conn = db::open_store(root / "data" / "time.sqlite");
    ASSERT_TRUE(conn) << conn.error();
    for (auto& [k, v] : values) ASSERT_TRUE(db::meta_put(*conn, k, v));
  }
  void signed_in_and_onboarded() {
    *session = true;
    seed({{"setting:onboarding_done", "1"}});
  }

  Status start() { return on_ready(app, config::app_config(), services); }

  // Runs the queued bodies in order, and those they queue meanwhile.
  static size_t drain(std::vector<std::function<void()>>& queue) {
    size_t ran = 0;
    while (!queue.empty()) {
      auto body = std::move(queue.front());
      queue.erase(queue.begin());
      body();
      ++ran;
    }
    return ran;
  }
  // The late keyring answers every ask made so far.
  size_t answer_asks() { return drain(asks); }
  // Runs the worker threads' bodies started so far (and those they start).
  size_t run_workers() { return drain(workers); }
  std::shared_ptr<platform::FakeTrayIcon> icon() { return tray->fake_icon("main"); }
  std::vector<nlohmann::json> payloads(const std::string& name) {
    std::vector<nlohmann::json> to;
    for (auto& s : shell->sent())
      if (s.event == name) to.push_back(s.payload);
    return to;
  }

  std::shared_ptr<platform::FakeWindow> win(const std::string& label) {
    return shell->fake_window(label);
  }
  std::vector<std::string> events_named(const std::string& name) {
    std::vector<std::string> to;
    for (auto& s : shell->sent())
      if (s.event == name) to.push_back(s.window);
    return to;
  }
};

}  // namespace qt::app::testing
