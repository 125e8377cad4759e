// Commands that answer without the store: constants, flags, the settings
// destination, the week summary and the bubble reader.
#include <fstream>

#include "commands/bodies.h"
#include "commands/sign_in_port.h"
#include "commands/tests/fixture.h"
#include "core/app_state.h"
#include "core/hooks.h"
#include "platform/fake/fake_capture.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/fake_tray.h"
#include "platform/testing/read_file.h"

namespace qt::commands::testing {
namespace {

using nlohmann::json;

class DesktopCommands : public CommandTest {};

TEST_F(DesktopCommands, ConstantAnswers) {
  const std::pair<const char*, const char*> answers[] = {
      {"shot_permission", "null"},
      {"shot_request_permission", "null"},
      {"shot_open_permission_settings", "null"},
      {"activity_request_permission", "null"},
      {"activity_open_permission_settings", "null"},
      {"activity_setup", "null"},
      {"activity_run_setup", "null"},
      {"activity_permission", R"({"titles":null})"},
      {"form_gutter", "160.0"},
      {"update_mode", "\"none\""},
  };
  for (auto [name, answer] : answers) EXPECT_EQ(ok(name, {{"ignored", 1}}), answer) << name;
  // Without a desktop session nothing is in front.
  EXPECT_EQ(ok("activity_current"), "null");
  EXPECT_EQ(ok("activity_open_apps"), "[]");
  EXPECT_EQ(ok("idle_seconds"), "null");
  // Nor can the screen be read.
  EXPECT_EQ(ok("shot_support"), "false");
}

TEST_F(DesktopCommands, ShotSupportIsWhatTheDesktopOffers) {
  auto capture = std::make_shared<platform::FakeScreenCapture>();
  auto services = std::make_shared<platform::ScreenshotServices>();
  services->capture = capture;
  state->manage(services);
  EXPECT_EQ(ok("shot_support"), "true");
  capture->is_available = false;
  EXPECT_EQ(ok("shot_support"), "false");
  EXPECT_EQ(ok("shot_permission"), "null");
}

TEST(UpdateMode, MarkerIsComparedAsAWhole) {
  const std::pair<const char*, const char*> cases[] = {
      {"QUORVIA_INSTALLER_KIND__DEB", "prompted"},  {"QUORVIA_INSTALLER_KIND__RPM", "prompted"},
      {"QUORVIA_INSTALLER_KIND__APP", "unattended"}, {"QUORVIA_INSTALLER_KIND__MSI", "unattended"},
      {"QUORVIA_INSTALLER_KIND__NSS", "unattended"}, {"QUORVIA_INSTALLER_KIND__UNK", "none"},
      {"XQUORVIA_INSTALLER_KIND_NSS", "none"},       {"QUORVIA_INSTALLER_KIND__nss", "none"},
  };
  for (auto [marker, mode] : cases) EXPECT_EQ(update_mode_for(marker), mode) << marker;
  EXPECT_EQ(bundle_type_for("QUORVIA_INSTALLER_KIND__DEB"), "deb");
  EXPECT_EQ(bundle_type_for("QUORVIA_INSTALLER_KIND__APP"), "app");
  EXPECT_EQ(bundle_type_for("QUORVIA_INSTALLER_KIND__NSS"), "nsis");
  EXPECT_EQ(bundle_type_for("QUORVIA_INSTALLER_KIND__nss"), "none");
}

TEST_F(DesktopCommands, ManagedFlagsAndTexts) {
  auto detached = std::make_shared<core::DetachState>();
  auto payload = std::make_shared<core::EntryFormPayload>();
  auto link = std::make_shared<core::PendingLink>();
  auto slot = std::make_shared<core::SettingsGotoSlot>();
  auto installed = std::make_shared<core::UpdateInstalled>();
  state->manage(detached);
  state->manage(payload);
  state->manage(link);
  state->manage(slot);
  state->manage(installed);

  EXPECT_EQ(ok("window_detached"), "false");
  detached->detached = true;
  EXPECT_EQ(ok("window_detached"), "true");

  EXPECT_EQ(ok("entry_form_payload"), "null");
  payload->put(R"({"day":"2026-12-21"})");
  EXPECT_EQ(ok("entry_form_payload"), R"("{\"day\":\"2026-12-21\"}")");
  EXPECT_EQ(ok("entry_form_payload"), R"("{\"day\":\"2026-12-21\"}")");  // stays kept

  link->put("{}");
  EXPECT_EQ(ok("take_entry_link"), "\"{}\"");
  EXPECT_EQ(ok("take_entry_link"), "null");

  EXPECT_EQ(ok("take_settings_goto"), "null");
  slot->value = core::SettingsGoto{"tracking", std::nullopt, true};
  EXPECT_EQ(ok("take_settings_goto"), R"({"tab":"tracking","term":null,"newRule":true})");
  EXPECT_EQ(ok("take_settings_goto"), "null");

  struct Toggler : core::MainWindowToggler {
    void toggle_main_window(const core::AppHandle&) override { ++calls; }
    int calls = 0;
  };
  auto toggler = std::make_shared<Toggler>();
  state->manage(std::static_pointer_cast<core::MainWindowToggler>(toggler));
  EXPECT_EQ(ok("toggle_window"), "null");
  EXPECT_EQ(toggler->calls, 1);

  EXPECT_EQ(ok("update_installed"), "null");
  EXPECT_TRUE(installed->value);

  ok("set_dock_icon", {{"visible", false}});
  EXPECT_EQ(ok("setting_get", {{"key", "dock_icon"}}), "\"0\"");
  ok("set_dock_icon", {{"visible", true}});
  EXPECT_EQ(ok("setting_get", {{"key", "dock_icon"}}), "\"1\"");
}

TEST_F(DesktopCommands, CommandsOfModulesNotInThisBuildSaySo) {
  for (auto [name, args] : std::vector<std::pair<std::string, json>>{
           {"toggle_window", json::object()},
           {"hide_window", json::object()},
           {"restart_app", json::object()},
           {"open_settings", json::object()},
           {"show_timer_window", json::object()},
           {"show_entry_form", {{"payload", "{}"}}}})
    EXPECT_EQ(fails(name, args), command_not_available_text(name)) << name;
  // The form gutter and the bubble commands never answer an error.
  EXPECT_EQ(ok("set_form_open", {{"open", true}}), "160.0");
  EXPECT_EQ(ok("notify_dismiss", {{"id", "n0"}}), "null");
  EXPECT_EQ(ok("notify_action", {{"id", "n0"}, {"action", "a"}}), "null");
  EXPECT_EQ(ok("notifications"), "[]");
  // Their parameters are still read first.
  EXPECT_EQ(fails("set_form_open", {{"open", 1}}),
            "invalid args `open` for command `set_form_open`: invalid type: integer `1`, expected a boolean");
}

TEST_F(DesktopCommands, TrayTextSetsTheTooltip) {
  auto tray = std::make_shared<platform::FakeTray>();
  state->manage<platform::Tray>(tray);
  EXPECT_EQ(ok("tray_text", {{"text", "x"}}), "null");  // no icon yet: nothing to set
  platform::TraySpec spec;
  spec.id = "main";
  ASSERT_TRUE(tray->create(spec, {}, {}).ok());
  auto icon = tray->fake_icon("main");
  const std::pair<json, const char*> cases[] = {
      {json::object(), "Quorvia Time"},
      {{{"text", nullptr}, {"running", true}}, "Quorvia Time"},
      {{{"text", ""}, {"running", false}}, ""},
      {{{"text", std::string(200, 'w')}}, nullptr},
  };
  for (const auto& [args, tooltip] : cases) {
    EXPECT_EQ(ok("tray_text", args), "null") << args.dump();
    EXPECT_EQ(*icon->tooltip, tooltip ? std::string(tooltip) : std::string(200, 'w')) << args.dump();
  }
  icon->failing.insert("set_tooltip");
  EXPECT_EQ(fails("tray_text", {{"text", "x"}}), "fake failure: set_tooltip");
  EXPECT_EQ(fails("tray_text", {{"running", "yes"}}),
            "invalid args `running` for command `tray_text`: invalid type: string \"yes\", expected a boolean");
}

// The bubble commands hand their bubble to the queue only once it was read.
TEST_F(DesktopCommands, RefusedBubblesNeverReachTheQueue) {
  struct Recording : core::Notifications {
    std::vector<core::Bubble> pushed;
    std::vector<std::string> calls;
    void push(const core::AppHandle&, core::Bubble b) override { pushed.push_back(std::move(b)); }
    std::vector<core::Bubble> list(const core::AppHandle&) override { return pushed; }
    void resize(const core::AppHandle&, double h) override { calls.push_back("resize " + std::to_string(h)); }
    void dismiss(const core::AppHandle&, const std::string& id) override { calls.push_back("dismiss " + id); }
    void action(const core::AppHandle&, const std::string& id, const std::string& a) override {
      calls.push_back("action " + id + " " + a);
    }
  };
  auto rec = std::make_shared<Recording>();
  state->manage<core::Notifications>(rec);
  EXPECT_FALSE(call("notify", {{"bubble", {{"title", "t"}, {"body", "b"}}}}).ok);
  EXPECT_TRUE(rec->pushed.empty());
  EXPECT_EQ(ok("notify", {{"bubble", {{"id", "mine"}, {"kind", "k"}, {"title", "t"}, {"body", "b"}}}}), "null");
  ASSERT_EQ(rec->pushed.size(), 1u);
  EXPECT_EQ(ok("notifications"),
            R"([{"id":"mine","kind":"k","title":"t","body":"b","actions":[],"fadeMs":null}])");
  EXPECT_EQ(ok("notify_resize", {{"height", 80}}), "null");
  EXPECT_EQ(ok("notify_dismiss", {{"id", "n1"}}), "null");
  EXPECT_EQ(ok("notify_action", {{"id", "n2"}, {"action", "go"}}), "null");
  EXPECT_FALSE(call("notify_dismiss", {{"id", 1}}).ok);
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"resize 80.000000", "dismiss n1", "action n2 go"}));
}

TEST_F(DesktopCommands, WeekSummaryIsWrittenWholeAndOpened) {
  std::filesystem::remove_all(data);  // not there yet: made on the way
  EXPECT_EQ(ok("write_week_summary", {{"html", "<h1>long first page</h1>"}}), "null");
  EXPECT_EQ(ok("write_week_summary", {{"html", "<h1>2</h1>"}}), "null");
  auto file = data / "week-summary.html";
  EXPECT_EQ(qt::testing::read_file(file), "<h1>2</h1>");
  EXPECT_EQ(std::filesystem::status(data).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(opener->opened, (std::vector<std::string>{file.string(), file.string()}));

  opener->open_error = "no handler";
  EXPECT_EQ(fails("write_week_summary", {{"html", "x"}}), "Could not open the summary: no handler");
  EXPECT_EQ(qt::testing::read_file(file), "x");

  // A link planted in the file's place is replaced, not written through.
  opener->open_error.clear();
  std::filesystem::remove(file);
  auto victim = data / "victim.txt";
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, file);
  EXPECT_EQ(ok("write_week_summary", {{"html", "<p>3</p>"}}), "null");
  EXPECT_EQ(qt::testing::read_file(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(qt::testing::read_file(file), "<p>3</p>");
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A folder in the file's place cannot be written; nothing is opened.
  opener->opened.clear();
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  EXPECT_EQ(fails("write_week_summary", {{"html", "x"}}), "Could not write the summary: Is a directory (os error 21)");
  EXPECT_TRUE(opener->opened.empty());
}

TEST_F(DesktopCommands, BubbleArgumentIsReadStrictly) {
  const std::pair<json, const char*> cases[] = {
      {{{"title", "t"}, {"body", "b"}}, "missing field `kind`"},
      {{{"kind", "k"}, {"title", "t"}, {"body", "b"}, {"fadeMs", -1}}, "invalid value: integer `-1`, expected u64"},
      {{{"kind", "k"}, {"title", "t"}, {"body", "b"}, {"fadeMs", 1.5}}, "invalid type: floating point `1.5`, expected u64"},
      {{{"kind", "k"}, {"title", "t"}, {"body", "b"}, {"actions", {{"id", "a"}}}}, "invalid type: map, expected a sequence"},
      {{{"kind", "k"}, {"title", "t"}, {"body", "b"}, {"actions", json::array({{{"id", "a"}}})}}, "missing field `label`"},
      {{{"kind", "k"}, {"title", "t"}, {"body", "b"}, {"actions", json::array({json::array({"a"})})}},
       "invalid length 1, expected struct Action with 4 elements"},
      {json::array({"", "k", "t"}), "invalid length 3, expected struct Bubble with 6 elements"},
      {json::array({"", "k", "t", "b", json::array(), nullptr, 1}), "invalid length 7, expected fewer elements in array"},
      {json("k"), "invalid type: string \"k\", expected struct Bubble"},
  };
  for (const auto& [bubble, inner] : cases)
    EXPECT_EQ(fails("notify", {{"bubble", bubble}}), std::string("invalid args `bubble` for command `notify`: ") + inner)
        << bubble.dump();

  auto read = bubble_from_json(json::parse(
      R"({"kind":"idle","title":"T","body":"B","extra":1,"fadeMs":5000,
          "actions":[["keep","Keep",true,"timer"],{"id":"x","label":"X","target":null}]})"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->id, "");
  ASSERT_EQ(read->actions.size(), 2u);
  EXPECT_TRUE(read->actions[0].primary);
  EXPECT_EQ(read->actions[0].target, "timer");
  EXPECT_FALSE(read->actions[1].target);
  EXPECT_EQ(read->fadeMs, 5000u);
  EXPECT_EQ(core::bubble_to_json(*read).dump(),
            R"({"id":"","kind":"idle","title":"T","body":"B","actions":[{"id":"keep","label":"Keep","primary":true,)"
            R"("target":"timer"},{"id":"x","label":"X","primary":false,"target":null}],"fadeMs":5000})");
  EXPECT_TRUE(bubble_from_json(json::array({"", "k", "t", "b"})).ok());
}

}  // namespace
}  // namespace qt::commands::testing

namespace qt::commands::testing {
namespace {

class BridgeCommands : public CommandTest {
 protected:
  void meta(const std::string& key, const std::string& value) {
    auto g = store->lock();
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(db::meta_put(g->conn(), key, value).ok());
  }
};

TEST_F(BridgeCommands, ReachTheBridge) {
  EXPECT_EQ(ok("bridge_connect", {{"browser", "safari"}}), "null");
  EXPECT_EQ(ok("bridge_disconnect", {{"browser", "safari"}}), "null");
  EXPECT_EQ(fails("bridge_connect", {{"browser", "netscape"}}), "Unknown browser.");
  EXPECT_EQ(fails("bridge_open_install", {{"browser", "netscape"}}), "Unknown browser.");
  EXPECT_EQ(fails("bridge_disconnect", {{"browser", 1}}),
            "invalid args `browser` for command `bridge_disconnect`: invalid type: integer `1`, expected a string");
  EXPECT_TRUE(nlohmann::json::parse(ok("bridge_browsers")).is_array());

  EXPECT_EQ(ok("bridge_last_tab"), "null");
  meta("browser_tab", "not json");
  EXPECT_EQ(ok("bridge_last_tab"), "null");
  meta("browser_tab", R"({"url":"https://a.example/","app_key":"firefox","at":5})");
  EXPECT_EQ(ok("bridge_last_tab"), R"({"url":"https://a.example/","app_key":"firefox","at":5})");

  EXPECT_EQ(ok("bridge_open_tabs"), "[]");
  meta("browser_tabs", R"({"tabs":[{"url":"u"}],"app_key":"firefox","at":9223372036854775807})");
  EXPECT_EQ(ok("bridge_open_tabs"), R"([{"url":"u"}])");
  meta("browser_tabs", R"({"tabs":[{"url":"u"}],"app_key":"firefox","at":1})");
  EXPECT_EQ(ok("bridge_open_tabs"), "[]");

  poison_store();
  EXPECT_EQ(fails("bridge_last_tab"), "The local store is unavailable.");
  EXPECT_EQ(fails("bridge_open_tabs"), "The local store is unavailable.");
}

}  // namespace
}  // namespace qt::commands::testing

namespace qt::commands::testing {
namespace {

class ShellCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    state->manage(std::static_pointer_cast<platform::Shell>(shell));
    state->manage(payload);
  }
  std::shared_ptr<platform::FakeWindow> open(const std::string& label) {
    platform::WindowSpec spec;
    spec.label = label;
    EXPECT_TRUE(shell->create_window(spec).ok());
    auto w = shell->fake_window(label);
    w->visible = true;
    return w;
  }
  std::shared_ptr<platform::FakeShell> shell = std::make_shared<platform::FakeShell>();
  std::shared_ptr<core::EntryFormPayload> payload = std::make_shared<core::EntryFormPayload>();
};

TEST_F(ShellCommands, HideWindowAndEntryForm) {
  EXPECT_EQ(ok("hide_window"), "null");  // no main window: nothing to do
  EXPECT_EQ(ok("hide_entry_form"), "null");

  auto main = open("main");
  auto entry = open("entry");
  payload->put("{}");
  EXPECT_EQ(ok("hide_entry_form"), "null");
  EXPECT_EQ(ok("entry_form_payload"), "null");
  EXPECT_FALSE(entry->visible);
  EXPECT_TRUE(entry->alive());
  EXPECT_TRUE(main->focused);

  // A hidden popover is not brought up by dropping the form.
  main->focused = false;
  main->visible = false;
  EXPECT_EQ(ok("hide_entry_form"), "null");
  EXPECT_FALSE(main->visible);
  EXPECT_FALSE(main->focused);
  main->visible = true;

  main->failing.insert("hide");
  EXPECT_EQ(ok("hide_window"), "null");
  main->failing.clear();
  EXPECT_EQ(ok("hide_window"), "null");
  EXPECT_FALSE(main->visible);
}

TEST_F(ShellCommands, RestartIsNeverAnswered) {
  auto out = call("restart_app");
  EXPECT_TRUE(out.handled);
  EXPECT_FALSE(out.answered);
  EXPECT_TRUE(shell->restarted);
}

}  // namespace
}  // namespace qt::commands::testing

namespace qt::commands::testing {
namespace {

struct RecordingWindows : core::WindowOpener {
  void show_main_window(const core::AppHandle&) override { calls.push_back("main"); }
  void open_settings_window(const core::AppHandle&) override { calls.push_back("settings"); }
  void open_welcome_window(const core::AppHandle&) override { calls.push_back("welcome"); }
  void open_getstarted_window(const core::AppHandle&) override { calls.push_back("getstarted"); }
  void open_update_window(const core::AppHandle&) override { calls.push_back("update"); }
  std::vector<std::string> calls;
};

struct StoredSession : SignInPort {
  Reply login(const core::AppHandle&, const std::string&, const std::string&) override { return err("-"); }
  Reply refresh(const core::AppHandle&, const std::string&, const std::string&,
                const std::optional<std::string>&) override {
    return err("-");
  }
  Reply userinfo(const core::AppHandle&, const std::string&, const std::string&) override { return err("-"); }
  Reply sign_out(const core::AppHandle&, const std::string&, const std::string&) override { return err("-"); }
  bool has_session(const core::AppHandle&) override { return stored; }
  bool stored = false;
};

class WindowCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    state->manage(std::static_pointer_cast<core::WindowOpener>(windows));
    state->manage(std::static_pointer_cast<SignInPort>(session));
    state->manage(installed);
  }
  std::shared_ptr<RecordingWindows> windows = std::make_shared<RecordingWindows>();
  std::shared_ptr<StoredSession> session = std::make_shared<StoredSession>();
  std::shared_ptr<core::UpdateInstalled> installed = std::make_shared<core::UpdateInstalled>();
};

TEST_F(WindowCommands, OpenWindowsThroughTheCatalogue) {
  for (auto name : {"open_settings", "open_welcome", "open_get_started", "open_update"}) EXPECT_EQ(ok(name), "null");
  EXPECT_EQ(windows->calls, (std::vector<std::string>{"settings", "welcome", "getstarted", "update"}));
  windows->calls.clear();
  ok("update_installed");
  EXPECT_EQ(ok("open_update"), "null");
  EXPECT_TRUE(windows->calls.empty());
}

TEST_F(WindowCommands, TimerWindowNeedsASessionAndTheWalkthrough) {
  ok("show_timer_window");
  session->stored = true;
  ok("show_timer_window");
  ok("setting_set", {{"key", "onboarding_done"}, {"value", "yes"}});
  ok("show_timer_window");
  EXPECT_TRUE(windows->calls.empty());
  ok("setting_set", {{"key", "onboarding_done"}, {"value", "1"}});
  ok("show_timer_window");
  EXPECT_EQ(windows->calls, (std::vector<std::string>{"main"}));
  session->stored = false;
  ok("show_timer_window");
  EXPECT_EQ(windows->calls.size(), 1u);
}

}  // namespace
}  // namespace qt::commands::testing
