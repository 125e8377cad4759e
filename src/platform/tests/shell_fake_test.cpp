#include <gtest/gtest.h>

#include <thread>

#include "platform/fake/fake_opener.h"
#include "platform/fake/fake_shell.h"
#include "platform/shell_router.h"

using namespace qt::platform;
using nlohmann::json;

namespace {

WindowSpec spec(const std::string& label) {
  WindowSpec s;
  s.label = label;
  s.url = "app://localhost/index.html?window=" + label;
  return s;
}

}  // namespace

TEST(ShellResponder, FirstReplyWinsAndDroppedCallsReject) {
  std::vector<std::pair<bool, std::string>> got;
  {
    Responder r("cmd", [&](bool ok, std::string t) { got.emplace_back(ok, t); });
    Responder copy = r;
    copy.answer("{\"a\":1}");
    r.reject("late");
    EXPECT_TRUE(r.answered());
  }
  { Responder dropped("lost_cmd", [&](bool ok, std::string t) { got.emplace_back(ok, t); }); }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::make_pair(true, std::string("{\"a\":1}")));
  EXPECT_EQ(got[1], std::make_pair(false, std::string("\"command lost_cmd got no answer\"")));
}

TEST(ShellRouter, OriginsPluginsAndTheProgramsHandler) {
  ShellOptions opts;
  opts.version = "1.0.45";
  opts.grant = PermissionGrant{{"main", "settings"},
                               {"app|version", "window|is_visible", "opener|open_url", "event|listen",
                                "crash|breadcrumb"},
                               {"https://*", "mailto:*"}};
  FakeShell shell(opts);
  ASSERT_TRUE(shell.create_window(spec("main")));
  ASSERT_TRUE(shell.create_window(spec("stranger")));
  shell.on_invoke([](const InvokeRequest& req, Responder r) {
    if (req.name == "fail") return r.reject("The local store is unavailable.");
    r.answer_json({{"name", req.name}, {"window", req.window}});
  });

  struct Case {
    std::string window, name, origin;
    bool ok;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"main", "entry_save", "", true, R"({"name":"entry_save","window":"main"})"},
      {"main", "fail", "", false, R"("The local store is unavailable.")"},
      {"main", "entry_save", "https://evil.example", false, R"("Command entry_save not allowed by ACL")"},
      {"main", "entry_save", "app://localhost.evil", false, R"("Command entry_save not allowed by ACL")"},
      {"main", "plugin:app|version", "", true, R"("1.0.45")"},
      // Windows outside the grant keep the program's commands, not the shell's.
      {"stranger", "plugin:app|version", "", false, R"("Command plugin:app|version not allowed by ACL")"},
      {"stranger", "entry_save", "", true, R"({"name":"entry_save","window":"stranger"})"},
      // Granted plug-in operations the shell does not answer reach the program's handler.
      {"main", "plugin:crash|breadcrumb", "", true, R"({"name":"plugin:crash|breadcrumb","window":"main"})"},
      {"main", "plugin:window|is_visible", "", true, "true"},
      {"main", "plugin:event|listen", "", true, "null"},
      // A window outside the grant may not even listen.
      {"stranger", "plugin:event|listen", "", false, R"("Command plugin:event|listen not allowed by ACL")"},
      // Operations the grant does not name are refused, naming the operation.
      {"main", "plugin:window|set_title", "", false, R"("Command plugin:window|set_title not allowed by ACL")"},
      {"main", "plugin:updater|check", "", false, R"("Command plugin:updater|check not allowed by ACL")"},
      {"settings", "plugin:app|version", "", true, R"("1.0.45")"},
      {"main", "plugin:opener|open_url", "", false, R"("Not allowed to open url file:///etc/passwd")"},
  };
  for (const auto& c : cases) {
    json args = c.name == "plugin:opener|open_url" ? json{{"url", "file:///etc/passwd"}} : json::object();
    auto reply = shell.invoke(c.window, c.name, args, c.origin);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->ok, c.ok) << c.window << " " << c.name << " " << c.origin;
    EXPECT_EQ(reply->json, c.json) << c.window << " " << c.name << " " << c.origin;
  }
}

TEST(ShellRouter, OpenerOpensOnlyWebAndMailAddresses) {
  FakeShell shell;
  FakeOpener opener;
  shell.opener = &opener;
  ASSERT_TRUE(shell.create_window(spec("settings")));
  auto ok = shell.invoke("settings", "plugin:opener|open_url", {{"url", "https://quorvia.example/guide"}});
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->ok);
  auto refused = shell.invoke("settings", "plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://quorvia.example/guide"});
}

TEST(ShellRouter, OpenableUrls) {
  for (const char* u : {"https://quorvia.example/guide", "HTTP://x", "mailto:a@b.c", "tel:+123"})
    EXPECT_TRUE(openable_url(u)) << u;
  for (const char* u : {"file:///tmp/x", "javascript:alert(1)", "app://localhost/", "https://", "", "ftp://x"})
    EXPECT_FALSE(openable_url(u)) << u;
}

TEST(FakeShell, PageEmitReachesEveryWindowAndNativeListeners) {
  FakeShell shell;
  ASSERT_TRUE(shell.create_window(spec("main")));
  std::vector<json> heard;
  auto id = shell.listen("session-changed", [&](const json& p) { heard.push_back(p); });
  shell.page_emit("main", "session-changed", json{{"x", 1}});
  shell.unlisten(id);
  shell.emit("session-changed", nullptr);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], (json{{"x", 1}}));
  ASSERT_EQ(shell.sent().size(), 2u);
  EXPECT_EQ(shell.sent()[0].window, "");
  EXPECT_EQ(shell.sent()[0].event, "session-changed");
}

TEST(FakeShell, CloseRequestsCanBePreventedAndDestroyedHandlesFail) {
  FakeShell shell;
  ASSERT_TRUE(shell.create_window(spec("main")));
  auto update = shell.create_window(spec("update"));
  ASSERT_TRUE(update);
  EXPECT_FALSE(shell.create_window(spec("main")));
  std::vector<std::string> destroyed;
  shell.on_window_event([&](WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::CloseRequested && e.label == "main") {
      e.prevent_close = true;
      (void)shell.window("main")->hide();
    }
    if (e.kind == WindowEvent::Kind::Destroyed) destroyed.push_back(e.label);
  });
  shell.request_close("main");
  ASSERT_TRUE(shell.window("main"));
  EXPECT_FALSE(*shell.window("main")->is_visible());

  ASSERT_TRUE((*update)->close());
  EXPECT_EQ(shell.window("update"), nullptr);
  EXPECT_EQ(destroyed, std::vector<std::string>{"update"});
  EXPECT_EQ((*update)->show().error(), "window not found");
  EXPECT_TRUE(shell.create_window(spec("update")));  // a closed window can be opened again
}

TEST(FakeShell, ExitRunsTheHookAndDispatchQueuesFromOtherThreads) {
  FakeShell shell;
  std::vector<int> hook;
  shell.on_exit_requested([&](int code) { hook.push_back(code); });
  shell.on_ready([&] {
    std::thread([&] { shell.dispatch([&] { shell.exit(3); }); }).join();
  });
  EXPECT_EQ(shell.run(), 3);
  EXPECT_EQ(hook, std::vector<int>{3});
}

TEST(FakeShell, SecondStartIsHandedOver) {
  FakeShell first;
  std::vector<std::string> got_argv;
  std::string got_cwd;
  auto role = first.claim_single_instance({"/usr/bin/quorvia-time"}, [&](const auto& argv, const auto& cwd) {
    got_argv = argv;
    got_cwd = cwd;
  });
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, InstanceRole::Primary);
  first.second_start({"/usr/bin/quorvia-time", "quorvia-time://entry?day=2025-03-14&seconds=60"}, "/home/a");
  EXPECT_EQ(got_argv.size(), 2u);
  EXPECT_EQ(got_cwd, "/home/a");

  FakeShell second;
  second.other_instance_running = true;
  auto r2 = second.claim_single_instance({"x", "y"}, nullptr);
  ASSERT_TRUE(r2);
  EXPECT_EQ(*r2, InstanceRole::HandedOver);
  EXPECT_EQ(second.handed_over_argv, (std::vector<std::string>{"x", "y"}));
}
