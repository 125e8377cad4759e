#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "db/store.h"
#include "fixture.h"

namespace qt::db {
namespace {

using testing::StoreTest;

class ActivityTest : public StoreTest {
 protected:
  int64_t block(const std::string& key, const std::string& app, int64_t from, int64_t to) {
    ActivityRow r;
    r.app_key = key;
    r.app = app;
    r.started_at = from;
    r.ended_at = to;
    auto id = insert_activity_block(conn, r);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? *id : -1;
  }
  void shot(int64_t at, const std::string& path, const std::string& key = "k") {
    ASSERT_TRUE(insert_screenshot(conn, {0, at, path, key, "K"}).ok());
  }
};

TEST_F(ActivityTest, RangeReadsAreOpenAtBothEnds) {
  block("k", "K", 100, 200);
  block("k", "K", 150, 150);
  struct Case {
    int64_t from, to;
    size_t want;
  };
  const Case cases[] = {{150, 160, 1}, {0, 101, 1}, {199, 300, 1}, {200, 300, 0},
                        {0, 100, 0},   {149, 160, 2}, {0, 1000, 2}};
  for (const auto& c : cases) {
    auto rows = activity_for_range(conn, c.from, c.to);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows->size(), c.want) << c.from << ".." << c.to;
  }

  shot(100, "a.jpg");
  shot(150, "b.jpg");
  shot(200, "c.jpg");
  auto shots = screenshots_in_range(conn, 100, 200);
  ASSERT_TRUE(shots.ok()) << shots.error();
  ASSERT_EQ(shots->size(), 2u);
  EXPECT_EQ(shots->front().path, "a.jpg");
  EXPECT_EQ(shots->back().taken_at, 150);
}

TEST_F(ActivityTest, RangeRowsComeByStartThenId) {
  // A long block that began before the range and ends inside it, blocks
  // inserted out of order, and two that start at the same second.
  int64_t late = block("b", "B", 500, 520);
  int64_t tie_first = block("c", "C", 300, 900);
  int64_t tie_second = block("d", "D", 300, 310);
  int64_t long_one = block("a", "A", 0, 450);
  block("old", "Old", 0, 100);
  auto rows = activity_for_range(conn, 400, 1000);
  ASSERT_TRUE(rows.ok()) << rows.error();
  std::vector<int64_t> got;
  for (const auto& r : *rows) got.push_back(r.id);
  EXPECT_EQ(got, (std::vector<int64_t>{long_one, tie_first, late}));
  rows = activity_for_range(conn, 0, 1000);
  got.clear();
  for (const auto& r : *rows) got.push_back(r.id);
  EXPECT_EQ(got, (std::vector<int64_t>{long_one, long_one + 1, tie_first, tie_second, late}));
}

TEST_F(ActivityTest, BlocksAreUpdatedInPlace) {
  ActivityRow r{0, "code", "Code", "a.cpp", "", 1, 2, 100, 110};
  auto id = insert_activity_block(conn, r);
  ASSERT_TRUE(id.ok());
  r.id = *id;
  r.app_key = "ignored";
  r.started_at = 0;
  r.title = "b.cpp";
  r.url = "u";
  r.keys = 10;
  r.clicks = 20;
  r.ended_at = 400;
  ASSERT_TRUE(update_activity_block(conn, r).ok());
  auto rows = activity_for_range(conn, 0, 1000);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front(), (ActivityRow{*id, "code", "Code", "b.cpp", "u", 10, 20, 100, 400}));

  r.id = 999;
  EXPECT_TRUE(update_activity_block(conn, r).ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM activity"), 1);
}

TEST_F(ActivityTest, AppListTotalsAndOrder) {
  block("long", "Long", 0, 3600);
  block("short", "Short", 0, 60);
  ASSERT_TRUE(activity_block_app(conn, "gone", "Gone App", true).ok());
  block("b", "beta", 0, 10);
  block("a", "Alpha", 0, 10);
  block("c", "alpha2", 0, 5);
  block("c", "Alpha2", 5, 10);  // greatest name in byte order wins: "alpha2"
  auto list = activity_app_list(conn);
  ASSERT_TRUE(list.ok()) << list.error();
  std::vector<AppListRow> want = {{"long", "Long", 3600, false}, {"short", "Short", 60, false},
                                  {"a", "Alpha", 10, false},     {"c", "alpha2", 10, false},
                                  {"b", "beta", 10, false},      {"gone", "Gone App", 0, true}};
  EXPECT_EQ(*list, want);
}

TEST_F(ActivityTest, ExcludingAnApplicationDeletesWhatWasRecorded) {
  auto keys = blocked_app_keys(conn);
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(*keys, (std::unordered_set<std::string>{"com.apple.loginwindow"}));

  block("code", "Code", 0, 10);
  block("term", "Term", 0, 10);
  shot(5, "code1.jpg", "code");
  shot(6, "code2.jpg", "code");
  shot(7, "term.jpg", "term");
  ASSERT_TRUE(activity_learn_put(conn, {"code", "p", std::nullopt, std::nullopt, std::nullopt, 1}).ok());

  auto paths = activity_block_app(conn, "code", "Code", true);
  ASSERT_TRUE(paths.ok()) << paths.error();
  std::sort(paths->begin(), paths->end());
  EXPECT_EQ(*paths, (std::vector<std::string>{"code1.jpg", "code2.jpg"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM activity WHERE app_key = 'code'"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM screenshots"), 1);
  EXPECT_FALSE(activity_learned(conn, "code")->has_value());
  EXPECT_EQ(*blocked_app_keys(conn), (std::unordered_set<std::string>{"com.apple.loginwindow", "code"}));

  // Again with a new label: one row, the new label, nothing more to delete.
  auto again = activity_block_app(conn, "code", "Code Editor", true);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM activity_blocked"), 1);
  EXPECT_EQ(activity_app_list(conn)->back().app, "Code Editor");

  ASSERT_TRUE(activity_block_app(conn, "never", "", false).ok());
  auto included = activity_block_app(conn, "code", "ignored", false);
  ASSERT_TRUE(included.ok());
  EXPECT_TRUE(included->empty());
  EXPECT_EQ(*blocked_app_keys(conn), (std::unordered_set<std::string>{"com.apple.loginwindow"}));
}

TEST_F(ActivityTest, PurgeAndClear) {
  shot(10, "a.jpg");
  shot(20, "b.jpg");
  shot(30, "c.jpg");
  auto old = remove_screenshots_before(conn, 20);
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(*old, std::vector<std::string>{"a.jpg"});
  auto all = remove_screenshots_before(conn, INT64_MAX);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 2u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM screenshots"), 0);

  block("k", "K", 0, 10);
  shot(40, "d.jpg");
  ASSERT_TRUE(activity_block_app(conn, "x", "X", true).ok());
  ASSERT_TRUE(activity_learn_put(conn, {"k", "p", std::nullopt, std::nullopt, std::nullopt, 1}).ok());
  ASSERT_TRUE(activity_clear_all(conn).ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM activity"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM screenshots"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM activity_blocked"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM activity_learn"), 1);
}

}  // namespace
}  // namespace qt::db
