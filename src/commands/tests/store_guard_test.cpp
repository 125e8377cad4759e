// What the store sees of bad input and of a failed lock holder.
#include <fstream>

#include "commands/tests/fixture.h"

namespace qt::commands::testing {
namespace {

using nlohmann::json;

class StoreGuard : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Something of every kind, so a stray write or delete would show.
    ok("entry_save", {{"entry", {{"id", "E"}, {"project_id", "p"}, {"spent_on", "2026-12-21"}}}});
    ok("setting_set", {{"key", "hotkey"}, {"value", "Ctrl+Alt+T"}});
    ok("cache_put", {{"kind", "task"}, {"rows", json::array({json::array({"t", "T"})})}});
    ok("tracker_rule_save", {{"rule", {{"id", "R"}, {"term", "x"}, {"project_id", "p"}}}});
    ok("activity_learn_put", {{"pick", {{"app_key", "code"}, {"project_id", "p"}}}});
    auto g = store->lock();
    ASSERT_TRUE(g.ok());
    db::ActivityRow row;
    row.app_key = "code";
    row.started_at = 1;
    row.ended_at = 9;
    ASSERT_TRUE(db::insert_activity_block(g->conn(), row).ok());
    ASSERT_TRUE(db::insert_screenshot(g->conn(), {0, 5, "a.jpg", "code", "Code"}).ok());
  }
};

TEST_F(StoreGuard, MalformedArgumentsAreRefusedBeforeTheStore) {
  auto shots = data / "shots";
  std::filesystem::create_directories(shots);
  std::ofstream(shots / "a.jpg") << "x";
  struct Case {
    const char* command;
    json args;
    const char* text;
  };
  const json entry = {{"id", "E"}, {"project_id", "p"}, {"spent_on", "2026-12-21"}};
  const Case cases[] = {
      {"entry_save", json::object(), "invalid args `entry` for command `entry_save`: command entry_save missing required key entry"},
      {"entry_save", {{"entry", "E"}}, "invalid args `entry` for command `entry_save`: invalid type: string \"E\", expected struct Entry"},
      {"entry_save", {{"entry", json::array({"E", nullptr, "", "p"})}},
       "invalid args `entry` for command `entry_save`: invalid length 7, expected struct Entry with 20 elements"},
      {"entry_save", {{"entry", {{"id", "E"}, {"project_id", "p"}, {"spent_on", "d"}, {"billable", true}}}},
       "invalid args `entry` for command `entry_save`: invalid type: boolean `true`, expected i64"},
      {"entry_apply_server", {{"entry", {{"id", "E"}}}},
       "invalid args `entry` for command `entry_apply_server`: missing field `project_id`"},
      {"entry_synced", {{"id", "E"}, {"serverId", "s"}, {"updatedAt", 1}, {"rev", 0.5}},
       "invalid args `rev` for command `entry_synced`: invalid type: floating point `0.5`, expected i64"},
      {"entry_conflict", {{"id", "E"}}, "invalid args `message` for command `entry_conflict`: command entry_conflict missing required key message"},
      {"entry_conflict", {{"id", "E"}, {"message", "m"}, {"rev", "1"}},
       "invalid args `rev` for command `entry_conflict`: invalid type: string \"1\", expected i64"},
      {"setting_set", {{"key", "hotkey"}, {"value", 1}},
       "invalid args `value` for command `setting_set`: invalid type: integer `1`, expected a string"},
      {"set_sync_cursor", {{"value", nullptr}}, "invalid args `value` for command `set_sync_cursor`: invalid type: null, expected a string"},
      {"set_hotkey", {{"accelerator", json::array()}},
       "invalid args `accelerator` for command `set_hotkey`: invalid type: sequence, expected a string"},
      {"set_show_hotkey", json::object(),
       "invalid args `accelerator` for command `set_show_hotkey`: command set_show_hotkey missing required key accelerator"},
      {"cache_put", {{"kind", "task"}}, "invalid args `rows` for command `cache_put`: command cache_put missing required key rows"},
      {"cache_put", {{"kind", "task"}, {"rows", json::array({{{"id", "t"}}})}},
       "invalid args `rows` for command `cache_put`: missing field `label`"},
      {"cache_put", {{"kind", "task"}, {"rows", {{"id", "t"}}}},
       "invalid args `rows` for command `cache_put`: invalid type: map, expected a sequence"},
      {"tracker_rule_save", {{"rule", json::array({"R", "x", "phrase"})}},
       "invalid args `rule` for command `tracker_rule_save`: invalid length 3, expected struct TrackerRule with 12 elements"},
      {"tracker_rule_delete", {{"id", 1}}, "invalid args `id` for command `tracker_rule_delete`: invalid type: integer `1`, expected a string"},
      {"activity_learn_put", {{"pick", json::object()}}, "invalid args `pick` for command `activity_learn_put`: missing field `app_key`"},
      {"activity_block_app", {{"app", "Code"}, {"blocked", true}},
       "invalid args `appKey` for command `activity_block_app`: command activity_block_app missing required key appKey"},
      {"activity_block_app", {{"appKey", "code"}, {"blocked", false}},
       "invalid args `app` for command `activity_block_app`: command activity_block_app missing required key app"},
      {"activity_block_app", {{"appKey", "code"}, {"app", "Code"}, {"blocked", "true"}},
       "invalid args `blocked` for command `activity_block_app`: invalid type: string \"true\", expected a boolean"},
      {"activity_for_range", {{"from", 1.5}, {"to", 2}},
       "invalid args `from` for command `activity_for_range`: invalid type: floating point `1.5`, expected i64"},
      {"shots_for_range", {{"from", 0}, {"to", 18446744073709551615u}},
       "invalid args `to` for command `shots_for_range`: invalid value: integer `18446744073709551615`, expected i64"},
      {"set_dock_icon", {{"visible", nullptr}}, "invalid args `visible` for command `set_dock_icon`: invalid type: null, expected a boolean"},
      {"write_week_summary", json::object(),
       "invalid args `html` for command `write_week_summary`: command write_week_summary missing required key html"},
  };
  const auto before = dump();
  for (const auto& c : cases) {
    EXPECT_EQ(fails(c.command, c.args), c.text) << c.command << " " << c.args.dump();
    EXPECT_EQ(dump(), before) << c.command;
  }
  EXPECT_TRUE(std::filesystem::exists(shots / "a.jpg"));
  EXPECT_FALSE(std::filesystem::exists(data / "week-summary.html"));
  EXPECT_TRUE(shortcuts->refused.empty());
  EXPECT_TRUE(opener->opened.empty());
}

TEST_F(StoreGuard, FailedHolderMakesEveryStoreCommandUnavailable) {
  poison_store();
  const std::vector<std::pair<const char*, json>> store_calls = {
      {"entry_save", {{"entry", {{"id", "N"}, {"project_id", "p"}, {"spent_on", "d"}}}}},
      {"entry_synced", {{"id", "E"}, {"serverId", "s"}, {"updatedAt", 1}, {"rev", 0}}},
      {"entry_apply_server", {{"entry", {{"id", "N"}, {"project_id", "p"}, {"spent_on", "d"}}}}},
      {"entry_last_ended", json::object()},
      {"entry_conflict", {{"id", "E"}, {"message", "m"}}},
      {"entry_running", json::object()},
      {"entries_conflicted", json::object()},
      {"entries_outbox", {{"limit", 5}}},
      {"entries_running", json::object()},
      {"entries_for_day", {{"spentOn", "d"}}},
      {"setting_get", {{"key", "k"}}},
      {"setting_set", {{"key", "k"}, {"value", "v"}}},
      {"sync_cursor", json::object()},
      {"set_sync_cursor", {{"value", "c"}}},
      {"set_hotkey", {{"accelerator", "Alt+K"}}},
      {"set_show_hotkey", {{"accelerator", "Alt+J"}}},
      {"cache_put", {{"kind", "task"}, {"rows", json::array()}}},
      {"cache_get", {{"kind", "task"}}},
      {"tracker_rules", json::object()},
      {"tracker_rule_save", {{"rule", {{"id", "R2"}, {"term", "x"}, {"project_id", "p"}}}}},
      {"tracker_rule_delete", {{"id", "R"}}},
      {"activity_learned", {{"appKey", "code"}}},
      {"activity_learn_put", {{"pick", {{"app_key", "x"}, {"project_id", "p"}}}}},
      {"set_dock_icon", {{"visible", true}}},
  };
  for (const auto& [name, args] : store_calls) EXPECT_EQ(fails(name, args), "The local store is unavailable.") << name;
  EXPECT_FALSE(shortcuts->is_registered("Alt+K"));

  // Commands that do not take the store keep working.
  EXPECT_EQ(ok("shot_permission"), "null");
  EXPECT_EQ(ok("form_gutter"), "160.0");
  EXPECT_EQ(ok("update_mode"), "\"none\"");
  EXPECT_EQ(ok("window_detached"), "false");
  EXPECT_EQ(ok("write_week_summary", {{"html", "<p>"}}), "null");
}

}  // namespace
}  // namespace qt::commands::testing
