// The updater's page operations over a scripted updater.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/fake/fake_shell.h"
#include "platform/updater_plugin.h"

namespace qt::platform {
namespace {

using nlohmann::json;

class ScriptedUpdater : public Updater {
 public:
  Result<std::optional<Update>> check() override {
    if (!fail.empty()) return err(fail);
    return found;
  }
  Status download_and_install(const Update& u, const DownloadEvents& events) override {
    installed.push_back(u.version);
    DownloadEvent started;
    started.content_length = 10;
    events(started);
    DownloadEvent chunk;
    chunk.kind = DownloadEvent::Kind::Progress;
    chunk.chunk_length = 10;
    events(chunk);
    release.get_future().wait();
    return {};
  }
  std::optional<Update> found;
  std::string fail;
  std::vector<std::string> installed;
  std::promise<void> release;
};

struct Call {
  std::promise<std::pair<bool, std::string>> done;
  Responder responder() {
    return Responder("x", [this](bool ok, std::string json) { done.set_value({ok, json}); });
  }
  std::pair<bool, std::string> get() {
    auto f = done.get_future();
    EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return f.get();
  }
};

InvokeRequest request(const std::string& name, json args = json::object()) {
  InvokeRequest r;
  r.name = name;
  r.args = std::move(args);
  r.window = "update";
  return r;
}

TEST(UpdaterPlugin, CheckThenInstallWithProgressToTheCallingWindow) {
  FakeShell shell;
  auto updater = std::make_shared<ScriptedUpdater>();
  UpdaterPlugin plugin(updater, shell);

  Call none;
  ASSERT_TRUE(plugin.handle(request("plugin:updater|check"), none.responder()));
  EXPECT_EQ(none.get(), (std::pair<bool, std::string>{true, "null"}));

  updater->fail = "The update server answered 500.";
  Call failed;
  plugin.handle(request("plugin:updater|check"), failed.responder());
  EXPECT_EQ(failed.get(), (std::pair<bool, std::string>{false, R"("The update server answered 500.")"}));

  updater->fail.clear();
  updater->found = Update{"1.0.46", "1.0.45", "", "Notes", json{{"version", "1.0.46"}}, "https://x/a", "sig"};
  Call found;
  plugin.handle(request("plugin:updater|check"), found.responder());
  auto [ok, text] = found.get();
  ASSERT_TRUE(ok);
  auto answer = json::parse(text);
  EXPECT_EQ(answer["version"], "1.0.46");
  EXPECT_EQ(answer["currentVersion"], "1.0.45");
  EXPECT_EQ(answer["body"], "Notes");
  EXPECT_TRUE(answer["date"].is_null());
  int64_t rid = answer["rid"];

  Call unknown;
  plugin.handle(request("plugin:updater|download_and_install", {{"rid", rid + 1}}), unknown.responder());
  EXPECT_EQ(unknown.get(), (std::pair<bool, std::string>{false, R"("No update with that id was found.")"}));

  Call install;
  plugin.handle(request("plugin:updater|download_and_install", {{"rid", rid}}), install.responder());
  // A second install while the first runs is refused.
  for (int i = 0; i < 200 && shell.sent().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Call again;
  plugin.handle(request("plugin:updater|download_and_install", {{"rid", rid}}), again.responder());
  EXPECT_EQ(again.get(), (std::pair<bool, std::string>{false, R"("An update is already being installed.")"}));
  updater->release.set_value();
  EXPECT_EQ(install.get(), (std::pair<bool, std::string>{true, "null"}));

  auto sent = shell.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].window, "update");
  EXPECT_EQ(sent[0].event, "updater:progress");
  EXPECT_EQ(sent[0].payload, (json{{"rid", rid}, {"event", "Started"}, {"data", {{"contentLength", 10}}}}));
  EXPECT_EQ(sent[1].payload, (json{{"rid", rid}, {"event", "Progress"}, {"data", {{"chunkLength", 10}}}}));
  EXPECT_EQ(updater->installed, std::vector<std::string>{"1.0.46"});
  EXPECT_FALSE(plugin.handle(request("plugin:updater|install"), Responder()));
}

}  // namespace
}  // namespace qt::platform
