// Recorded activity, exclusions and screenshots: rows and files.
#include <fstream>

#include "commands/tests/fixture.h"

namespace qt::commands::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class ActivityCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    shots = data / "shots";
    fs::create_directories(shots);
  }
  void block(const std::string& key, std::int64_t start, std::int64_t end) {
    auto g = store->lock();
    ASSERT_TRUE(g.ok());
    db::ActivityRow row;
    row.app_key = key;
    row.app = key;
    row.started_at = start;
    row.ended_at = end;
    ASSERT_TRUE(db::insert_activity_block(g->conn(), row).ok());
  }
  void shot(const std::string& key, std::int64_t at, const std::string& path) {
    auto g = store->lock();
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(db::insert_screenshot(g->conn(), {0, at, path, key, key}).ok());
  }
  void file(const fs::path& p) { std::ofstream(p) << "x"; }

  fs::path shots;
};

TEST_F(ActivityCommands, RangesAndClearing) {
  block("code", 100, 200);
  block("term", 300, 400);
  shot("code", 100, "a.jpg");
  shot("code", 200, "b.jpg");
  EXPECT_EQ(json::parse(ok("activity_for_range", {{"from", 0}, {"to", 1000}})).size(), 2u);
  EXPECT_EQ(ok("activity_for_range", {{"from", 500}, {"to", 0}}), "[]");
  EXPECT_EQ(ok("shots_for_range", {{"from", 100}, {"to", 200}}),
            R"([{"id":1,"taken_at":100,"path":"a.jpg","app_key":"code","app":"code"}])");
  EXPECT_EQ(ok("shots_for_range", {{"from", 100}, {"to", 100}}), "[]");

  EXPECT_EQ(ok("activity_clear_all"), "null");
  EXPECT_EQ(ok("activity_for_range", {{"from", 0}, {"to", 1000}}), "[]");
  EXPECT_EQ(json::parse(ok("shots_for_range", {{"from", 0}, {"to", 1000}})).size(), 2u);
}

TEST_F(ActivityCommands, ExcludingDeletesRowsPickAndFilesByLastComponentOnly) {
  block("code", 100, 160);
  block("term", 100, 110);
  shot("code", 100, "a.jpg");
  shot("code", 150, "sub/../../b.jpg");
  shot("term", 120, "t.jpg");
  ok("activity_learn_put", {{"pick", {{"app_key", "code"}, {"project_id", "p"}}}});
  file(shots / "a.jpg");
  file(shots / "b.jpg");
  file(shots / "t.jpg");
  fs::create_directories(shots / "sub");
  file(shots / "sub" / "b.jpg");
  file(data / "b.jpg");  // outside the shots folder

  EXPECT_EQ(ok("activity_block_app", {{"appKey", "code"}, {"app", "Code"}, {"blocked", true}}), "null");
  EXPECT_FALSE(fs::exists(shots / "a.jpg"));
  EXPECT_FALSE(fs::exists(shots / "b.jpg"));
  EXPECT_TRUE(fs::exists(shots / "t.jpg"));
  EXPECT_TRUE(fs::exists(shots / "sub" / "b.jpg"));
  EXPECT_TRUE(fs::exists(data / "b.jpg"));
  EXPECT_EQ(ok("activity_learned", {{"appKey", "code"}}), "null");
  EXPECT_EQ(ok("shots_for_range", {{"from", 0}, {"to", 1000}}),
            R"([{"id":3,"taken_at":120,"path":"t.jpg","app_key":"term","app":"term"}])");
  auto list = json::parse(ok("activity_app_list"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], json::parse(R"({"app_key":"term","app":"term","seconds":10,"blocked":false})"));
  EXPECT_EQ(list[1], json::parse(R"({"app_key":"code","app":"Code","seconds":0,"blocked":true})"));

  // Including it again removes only the exclusion.
  auto before = dump();
  EXPECT_EQ(ok("activity_block_app", {{"appKey", "code"}, {"app", "Code"}, {"blocked", false}}), "null");
  EXPECT_NE(dump(), before);
  EXPECT_EQ(json::parse(ok("activity_app_list")).size(), 1u);
  EXPECT_TRUE(fs::exists(shots / "t.jpg"));
}

TEST_F(ActivityCommands, ClearAllShotsRemovesOnlyLowerCaseJpgFiles) {
  shot("code", 100, "a.jpg");
  for (auto name : {"a.jpg", "orphan.jpg", "b.JPG", "c.jpeg", "notes.txt", ".jpg"}) file(shots / name);
  fs::create_directories(shots / "old.jpg");
  fs::create_directories(shots / "deeper");
  file(shots / "deeper" / "d.jpg");

  EXPECT_EQ(ok("shots_clear_all"), "null");
  EXPECT_EQ(ok("shots_for_range", {{"from", 0}, {"to", 1000}}), "[]");
  EXPECT_FALSE(fs::exists(shots / "a.jpg"));
  EXPECT_FALSE(fs::exists(shots / "orphan.jpg"));
  for (auto name : {"b.JPG", "c.jpeg", "notes.txt", ".jpg", "old.jpg", "deeper/d.jpg"})
    EXPECT_TRUE(fs::exists(shots / name)) << name;

  // A folder deleted by hand is made again.
  fs::remove_all(shots);
  EXPECT_EQ(ok("shots_clear_all"), "null");
  EXPECT_TRUE(fs::is_directory(shots));
  auto dir = json::parse(ok("shot_dir")).get<std::string>();
  EXPECT_EQ(fs::path(dir), shots);
}

TEST_F(ActivityCommands, PoisonedStoreRemovesNoFile) {
  shot("code", 100, "a.jpg");
  file(shots / "a.jpg");
  poison_store();
  for (auto [name, args] : std::vector<std::pair<std::string, json>>{
           {"activity_for_range", {{"from", 0}, {"to", 1}}},
           {"activity_app_list", json::object()},
           {"activity_block_app", {{"appKey", "code"}, {"app", "Code"}, {"blocked", true}}},
           {"activity_clear_all", json::object()},
           {"shots_for_range", {{"from", 0}, {"to", 1}}},
           {"shots_clear_all", json::object()}})
    EXPECT_EQ(fails(name, args), "The local store is unavailable.") << name;
  EXPECT_TRUE(fs::exists(shots / "a.jpg"));
}

}  // namespace
}  // namespace qt::commands::testing
