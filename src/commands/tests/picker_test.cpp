// Picker cache, tracking rules and learned picks on a real store.
#include "commands/tests/fixture.h"

namespace qt::commands::testing {
namespace {

using nlohmann::json;

class PickerCommands : public CommandTest {};

TEST_F(PickerCommands, CacheIsReplacedPerKind) {
  EXPECT_EQ(ok("cache_get", {{"kind", "task"}}), "[]");
  ok("cache_put", {{"kind", "project"}, {"rows", json::array({{{"id", "2"}, {"label", "b"}}, json::array({"1", "a", "x"})})}});
  ok("cache_put", {{"kind", "task"}, {"rows", json::array({{{"id", "t"}, {"label", "t"}}})}});
  EXPECT_EQ(ok("cache_get", {{"kind", "project"}}),
            R"([{"id":"1","label":"a","sub":"x"},{"id":"2","label":"b","sub":""}])");
  EXPECT_EQ(ok("cache_put", {{"kind", "task"}, {"rows", json::array()}}), "null");
  EXPECT_EQ(ok("cache_get", {{"kind", "task"}}), "[]");

  // A repeated id refuses the whole list; the old one stays.
  auto before = dump();
  auto text = fails("cache_put", {{"kind", "project"}, {"rows", json::array({json::array({"9", "z"}), json::array({"9", "y"})})}});
  EXPECT_NE(text.find("UNIQUE constraint failed"), std::string::npos) << text;
  EXPECT_EQ(dump(), before);
}

TEST_F(PickerCommands, RuleInBothFormsStoresTheSameRow) {
  json as_object = {{"id", "R1"}, {"term", "code"}, {"match_mode", "words"}, {"project_id", "p"}, {"position", 2}};
  ok("tracker_rule_save", {{"rule", as_object}});
  auto first = ok("tracker_rules");
  ok("tracker_rule_save",
     {{"rule", json::array({"R1", "code", "words", "p", nullptr, nullptr, nullptr, "", 0, 1, 1, 2})}});
  EXPECT_EQ(ok("tracker_rules"), first);
  EXPECT_EQ(first,
            R"([{"id":"R1","term":"code","match_mode":"words","project_id":"p","activity_id":null,"task_id":null,)"
            R"("ticket_id":null,"description":"","when_running":0,"auto_start":1,"enabled":1,"position":2}])");

  auto before = dump();
  auto text = fails("tracker_rule_save", {{"rule", {{"id", "R2"}, {"term", "x"}, {"project_id", "p"}, {"match_mode", "fuzzy"}}}});
  EXPECT_NE(text.find("CHECK constraint failed"), std::string::npos) << text;
  EXPECT_EQ(dump(), before);

  EXPECT_EQ(ok("tracker_rule_delete", {{"id", "nobody"}}), "null");
  ok("tracker_rule_delete", {{"id", "R1"}});
  EXPECT_EQ(ok("tracker_rules"), "[]");
}

TEST_F(PickerCommands, LearnedPicks) {
  EXPECT_EQ(ok("activity_learned", {{"appKey", "code"}}), "null");
  ok("activity_learn_put", {{"pick", {{"app_key", "code"}, {"project_id", "p"}, {"updated_at", 7}}}});
  EXPECT_EQ(ok("activity_learned", {{"appKey", "code"}}),
            R"({"app_key":"code","project_id":"p","activity_id":null,"task_id":null,"ticket_id":null,"updated_at":7})");
  auto text = fails("activity_learn_put", {{"pick", {{"app_key", "code"}, {"project_id", "p"}, {"task_id", "t"}, {"ticket_id", "k"}}}});
  EXPECT_NE(text.find("CHECK constraint failed"), std::string::npos) << text;
}

}  // namespace
}  // namespace qt::commands::testing
