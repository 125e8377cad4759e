#include <ctime>

#include "app/run.h"
#include "platform/fake/fake_failure_dialog.h"
#include "app/tests/fixture.h"

namespace qt::app::testing {
namespace {

struct Run : Desktop {
  std::vector<std::string> argv = {"/usr/bin/quorvia-time"};
  RunOptions options;
  int run() {
    platform::InvokeHandler invoke = [](const platform::InvokeRequest&, platform::Responder r) {
      r.answer(std::string("null"));
    };
    return run_shell(app, generated_context(), services, argv, invoke, options);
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

// A failure dialog that says on standard error what it was given and what
// happened while it was up (a death test's child keeps no records).
struct ProbingDialog : platform::FailureDialog {
  std::function<void()> meanwhile;
  int presented = 0;
  bool show(const platform::FailureNotice& n) override {
    if (meanwhile) meanwhile();
    std::fprintf(stderr, "dialog [%s] [%s] [%s] presented %d\n", n.title.c_str(), n.text.c_str(),
                 n.path.value_or("-").c_str(), presented);
    return true;
  }
  void present() override { ++presented; }
};

TEST_F(Run, AFailedStartIsToldInTheDialogWhileTheProgramStandsStill) {
  fs::create_directories(root / "data" / "time.sqlite");  // a folder where the store should be
  auto dialog = std::make_shared<ProbingDialog>();
  options.failure_dialog = dialog;
  dialog->meanwhile = [this] {
    // A later start brings the dialog forward and nothing else; pages get no answers.
    shell->second_start({"/usr/bin/quorvia-time"}, "/tmp");
    auto reply = shell->invoke("main", "setting_get", {{"key", "theme"}}, "app://localhost");
    std::fprintf(stderr, "main %s, command %s\n", win("main")->visible ? "shown" : "hidden",
                 reply && !reply->ok ? "refused" : "answered");
  };
  const std::string store = (root / "data" / "time.sqlite").string();
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(101),
              "^Failed to setup app: Is a directory \\(os error 21\\)\n"
              "main hidden, command refused\n"
              "dialog \\[Quorvia Time\\] \\[Failed to setup app: Is a directory \\(os error 21\\)\\] \\[" +
                  store + "\\] presented 1\n$");
}

TEST_F(Run, AnExitRequestWhileTheDialogIsUpEndsWith101) {
  services.data_dir = [] { return std::optional<fs::path>(); };
  auto dialog = std::make_shared<ProbingDialog>();
  options.failure_dialog = dialog;
  dialog->meanwhile = [this] {
    shell->exit(0);  // the session ends
    std::fprintf(stderr, "still here\n");
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(101),
              "^Failed to setup app: could not find the application data folder\n$");
}

TEST(StartFailure, OneLineOnStandardErrorThenTheDialog) {
  platform::FakeFailureDialog dialog;
  ::testing::internal::CaptureStderr();
  report_start_failure("Failed to setup app: file is not a database", &dialog, fs::path("/data/time.sqlite"));
  report_start_failure("invalid value for DSN", &dialog);
  dialog.shown = false;  // no display: standard error alone
  report_start_failure("error while running application: no display", &dialog);
  report_start_failure("unable to create thread with 8MiB stack", nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to setup app: file is not a database\ninvalid value for DSN\n"
            "error while running application: no display\nunable to create thread with 8MiB stack\n");
  ASSERT_EQ(dialog.notices.size(), 3u);
  EXPECT_EQ(dialog.notices[0].title, "Quorvia Time");
  EXPECT_EQ(dialog.notices[0].text, "Failed to setup app: file is not a database");
  EXPECT_EQ(dialog.notices[0].path, std::optional<std::string>("/data/time.sqlite"));
  EXPECT_EQ(dialog.notices[1].path, std::nullopt);
}

}  // namespace
}  // namespace qt::app::testing
