#include <ctime>

#include "app/run.h"
#include "app/tests/fixture.h"

namespace qt::app::testing {
namespace {

struct Run : Desktop {
  std::vector<std::string> argv = {"/usr/bin/quorvia-time"};
  int run() {
    platform::InvokeHandler invoke = [](const platform::InvokeRequest&, platform::Responder r) {
      r.answer(std::string("null"));
    };
    return run_shell(app, generated_context(), services, argv, invoke, {});
  }
};

TEST_F(Run, SecondStartHandsOverAndExitsZero) {
  shell->other_instance_running = true;
  argv.push_back("quorvia-time://entry?day=2025-03-14&seconds=60");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(shell->handed_over_argv, argv);
  EXPECT_TRUE(shell->created.empty());  // nothing of the desktop started
}

TEST_F(Run, ExitCodeIsTheRequestedOneAndTheQuitStepRunsFirst) {
  signed_in_and_onboarded();
  seed({{"setting:stop_on_quit", "1"}});
  {
    auto conn = db::open_store(root / "data" / "time.sqlite");
    db::Entry e;
    e.id = "01RUNNING00000000000000000";
    e.project_id = "p";
    e.spent_on = "2025-03-14";
    e.started_at = std::time(nullptr) - 10;
    ASSERT_TRUE(db::save(*conn, e));
  }
  shell->dispatch([this] { shell->exit(3); });
  EXPECT_EQ(run(), 3);
  EXPECT_EQ(shell->exit_requests, std::vector<int>{3});
  auto guard = app.try_get<db::Db>()->lock();
  auto rows = db::select_entries(guard->conn(), "WHERE id = ?1", {"01RUNNING00000000000000000"});
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_TRUE(rows->front().ended_at);
}

TEST_F(Run, CommandsReachTheHandlerAndPagesAreServed) {
  signed_in_and_onboarded();
  shell->dispatch([this] {
    auto reply = shell->invoke("main", "setting_get", {{"key", "theme"}}, "app://localhost");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    auto foreign = shell->invoke("main", "setting_get", {{"key", "theme"}}, "https://elsewhere.example");
    ASSERT_TRUE(foreign);
    EXPECT_FALSE(foreign->ok);
    EXPECT_EQ(foreign->json, "\"Command setting_get not allowed by ACL\"");
    auto page = shell->fetch("app://localhost/");
    EXPECT_EQ(page.status, embedded_assets().files.empty() ? 404 : 200);
    shell->exit(0);
  });
  EXPECT_EQ(run(), 0);
}

TEST_F(Run, FailedSetupEndsWith101) {
  services.data_dir = [] { return std::optional<fs::path>(); };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(101),
              "Failed to setup app: could not find the application data folder");
}

}  // namespace
}  // namespace qt::app::testing
