// The handler: name matching, parameter reading and its texts.
#include <set>

#include "commands/tests/fixture.h"

namespace qt::commands::testing {
namespace {

using nlohmann::json;

class DispatchTest : public CommandTest {};

TEST_F(DispatchTest, TableHoldsEachOfTheEightyNamesOnce) {
  std::set<std::string_view> names;
  for (const auto& c : command_table()) names.insert(c.name);
  EXPECT_EQ(names.size(), 80u);
  EXPECT_EQ(command_table().size(), 80u);
  // Only the four sign-in calls that reach the network run as tasks.
  std::set<std::string_view> tasks;
  for (const auto& c : command_table())
    if (c.runs == Runs::Task) tasks.insert(c.name);
  EXPECT_EQ(tasks, (std::set<std::string_view>{"oauth_login", "oauth_refresh", "oauth_userinfo", "oauth_sign_out"}));
}

TEST_F(DispatchTest, NamesMatchExactlyByteForByte) {
  for (const char* name : {"Entries_running", "entries_running ", " entries_running", "entries_runnin",
                           "entries_running\n", "", "plugin:app|version"}) {
    auto out = call(name);
    EXPECT_FALSE(out.handled) << name;
    EXPECT_FALSE(out.answered) << name;
  }
  EXPECT_TRUE(call("entries_running").handled);
  EXPECT_EQ(command_not_found_text("Entries_running"), "Command Entries_running not found");
  EXPECT_EQ(command_not_allowed_text("setting_get"), "Command setting_get not allowed by ACL");
  EXPECT_EQ(command_not_available_text("tray_text"), "Command tray_text is not available in this build.");
}

TEST_F(DispatchTest, ArgumentTexts) {
  struct Case {
    const char* command;
    json args;
    const char* text;
  };
  const Case cases[] = {
      {"entries_for_day", json::object(),
       "invalid args `spentOn` for command `entries_for_day`: command entries_for_day missing required key spentOn"},
      {"setting_get", {{"key", nullptr}},
       "invalid args `key` for command `setting_get`: invalid type: null, expected a string"},
      {"setting_get", {{"key", 5}}, "invalid args `key` for command `setting_get`: invalid type: integer `5`, expected a string"},
      {"entries_outbox", {{"limit", 1.5}},
       "invalid args `limit` for command `entries_outbox`: invalid type: floating point `1.5`, expected i64"},
      {"entries_outbox", json::parse(R"({"limit": 1.0})"),
       "invalid args `limit` for command `entries_outbox`: invalid type: floating point `1.0`, expected i64"},
      {"entries_outbox", json::parse(R"({"limit": 1e3})"),
       "invalid args `limit` for command `entries_outbox`: invalid type: floating point `1000.0`, expected i64"},
      {"entries_outbox", {{"limit", "50"}},
       "invalid args `limit` for command `entries_outbox`: invalid type: string \"50\", expected i64"},
      {"entries_outbox", json::parse(R"({"limit": 9223372036854775808})"),
       "invalid args `limit` for command `entries_outbox`: invalid value: integer `9223372036854775808`, expected i64"},
      {"set_dock_icon", {{"visible", "1"}},
       "invalid args `visible` for command `set_dock_icon`: invalid type: string \"1\", expected a boolean"},
      {"set_dock_icon", {{"visible", 1}},
       "invalid args `visible` for command `set_dock_icon`: invalid type: integer `1`, expected a boolean"},
      {"notify_resize", {{"height", "12"}},
       "invalid args `height` for command `notify_resize`: invalid type: string \"12\", expected f64"},
      {"tray_text", {{"text", 3}}, "invalid args `text` for command `tray_text`: invalid type: integer `3`, expected a string"},
      // Not an object: every key counts as missing.
      {"setting_get", json::array({"key"}),
       "invalid args `key` for command `setting_get`: command setting_get missing required key key"},
      {"setting_get", json("key"), "invalid args `key` for command `setting_get`: command setting_get missing required key key"},
      // The key as sent must match: `app_key` is not `appKey`.
      {"activity_learned", {{"app_key", "code"}},
       "invalid args `appKey` for command `activity_learned`: command activity_learned missing required key appKey"},
      // The first failing parameter wins.
      {"entry_synced", {{"id", 1}, {"rev", "x"}},
       "invalid args `id` for command `entry_synced`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(fails(c.command, c.args), c.text) << c.command << " " << c.args.dump();
}

TEST_F(DispatchTest, WholeNumbersAndExtraKeys) {
  EXPECT_EQ(ok("entries_outbox", {{"limit", 50}}), "[]");
  EXPECT_EQ(ok("entries_outbox", json::parse(R"({"limit": -9223372036854775808})")), "[]");
  // Extra keys and another key order change nothing.
  ok("setting_set", json::parse(R"({"value": "v", "extra": [1, {}], "key": "k"})"));
  EXPECT_EQ(ok("setting_get", {{"key", "k"}, {"unused", nullptr}}), "\"v\"");
  // Optional values: missing or null give nothing (the body runs).
  EXPECT_EQ(ok("tray_text", json::object()), "null");  // no tray icon: nothing to set
  EXPECT_EQ(ok("tray_text", {{"text", nullptr}, {"running", nullptr}}), "null");
}

TEST_F(DispatchTest, BytesPayloadFailsEveryKey) {
  auto out = call_payload("setting_get", std::vector<std::uint8_t>{'{', '}'});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text,
            "invalid args `key` for command `setting_get`: command setting_get expected a value for key key but the "
            "IPC call used a bytes payload");
  // A command without value parameters still runs.
  out = call_payload("entries_running", std::vector<std::uint8_t>{1, 2});
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.text, "[]");
}

TEST(DispatchState, UnmanagedStateIsNamedWithItsKey) {
  auto state = std::make_shared<core::ManagedState>();
  struct Case {
    const char* command;
    json args;
    const char* text;
  };
  const Case cases[] = {
      {"entries_running", json::object(),
       "state not managed for field `db` on command `entries_running`. You must call `.manage()` before using this "
       "command"},
      // `db` is read before the arguments.
      {"entries_for_day", json::object(),
       "state not managed for field `db` on command `entries_for_day`. You must call `.manage()` before using this "
       "command"},
      {"take_settings_goto", json::object(),
       "state not managed for field `slot` on command `take_settings_goto`. You must call `.manage()` before using "
       "this command"},
  };
  for (const auto& c : cases) {
    auto responder = std::make_shared<RecordingResponder>();
    ASSERT_TRUE(invoke_handler({c.command, c.args, core::AppHandle{state}, responder}));
    EXPECT_EQ(responder->answers, 1);
    EXPECT_FALSE(responder->ok);
    EXPECT_EQ(responder->text, c.text);
  }
}

}  // namespace
}  // namespace qt::commands::testing
