#include <gtest/gtest.h>

#include "db/store.h"
#include "fixture.h"

namespace qt::db {
namespace {

using testing::StoreTest;

std::vector<std::string> labels(const Result<std::vector<CacheRow>>& rows) {
  EXPECT_TRUE(rows.ok()) << rows.error();
  std::vector<std::string> out;
  if (rows)
    for (const auto& r : *rows) out.push_back(r.label);
  return out;
}

TEST_F(StoreTest, CachePutReplacesOneKindAllOrNothing) {
  ASSERT_TRUE(cache_put(conn, "task", {{"1", "beta", "#1"}, {"2", "Alpha", "#2"}, {"3", "alpha", ""}}).ok());
  ASSERT_TRUE(cache_put(conn, "project", {{"p", "Project", ""}}).ok());
  EXPECT_EQ(labels(cache_get(conn, "task")), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
  EXPECT_EQ(cache_get(conn, "task")->front(), (CacheRow{"2", "Alpha", "#2"}));

  // A repeated id refuses the whole list and keeps the old one.
  auto dup = cache_put(conn, "task", {{"9", "new", ""}, {"9", "again", ""}});
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "UNIQUE constraint failed: cache.kind, cache.id");
  EXPECT_EQ(labels(cache_get(conn, "task")), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
  // No transaction was left open.
  EXPECT_TRUE(sqlite3_get_autocommit(conn.raw()));

  ASSERT_TRUE(cache_put(conn, "task", {}).ok());
  EXPECT_TRUE(cache_get(conn, "task")->empty());
  EXPECT_EQ(labels(cache_get(conn, "project")), std::vector<std::string>{"Project"});
  EXPECT_TRUE(cache_get(conn, "never").value().empty());
}

TrackerRule rule(std::string id, int64_t position) {
  TrackerRule r;
  r.id = std::move(id);
  r.term = "term " + r.id;
  r.project_id = "p";
  r.position = position;
  return r;
}

TEST_F(StoreTest, TrackerRulesInPositionThenIdOrder) {
  for (auto r : {rule("c", 2), rule("b", 1), rule("z", 0), rule("a", 1)}) ASSERT_TRUE(tracker_rule_save(conn, r).ok());
  TrackerRule disabled = rule("d", 5);
  disabled.enabled = 0;
  ASSERT_TRUE(tracker_rule_save(conn, disabled).ok());
  auto rules = tracker_rules(conn);
  ASSERT_TRUE(rules.ok()) << rules.error();
  std::vector<std::string> ids;
  for (const auto& r : *rules) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"z", "a", "b", "c", "d"}));
  EXPECT_EQ(rules->back(), disabled);

  // A save replaces the whole rule, clearing what it leaves out.
  TrackerRule with_activity = rule("a", 1);
  with_activity.activity_id = "act";
  with_activity.match_mode = "words";
  ASSERT_TRUE(tracker_rule_save(conn, with_activity).ok());
  ASSERT_TRUE(tracker_rule_save(conn, rule("a", 1)).ok());
  EXPECT_EQ((*tracker_rules(conn))[1], rule("a", 1));

  TrackerRule bad_mode = rule("e", 0);
  bad_mode.match_mode = "regex";
  auto s = tracker_rule_save(conn, bad_mode);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("CHECK constraint failed", 0), 0u) << s.error();
  TrackerRule both = rule("f", 0);
  both.task_id = "t";
  both.ticket_id = "k";
  EXPECT_FALSE(tracker_rule_save(conn, both).ok());
  EXPECT_EQ(tracker_rules(conn)->size(), 5u);

  EXPECT_TRUE(tracker_rule_delete(conn, "nobody").ok());
  ASSERT_TRUE(tracker_rule_delete(conn, "z").ok());
  EXPECT_EQ(tracker_rules(conn)->size(), 4u);
}

TEST_F(StoreTest, LearnedPicks) {
  auto none = activity_learned(conn, "code");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->has_value());

  LearnedPick first{"code", "p", "a", "t", std::nullopt, 10};
  ASSERT_TRUE(activity_learn_put(conn, first).ok());
  EXPECT_EQ(**activity_learned(conn, "code"), first);
  LearnedPick later{"code", "q", std::nullopt, std::nullopt, "k", 20};
  ASSERT_TRUE(activity_learn_put(conn, later).ok());
  EXPECT_EQ(**activity_learned(conn, "code"), later);

  LearnedPick both{"term", "p", std::nullopt, "t", "k", 0};
  auto s = activity_learn_put(conn, both);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("CHECK constraint failed", 0), 0u) << s.error();
}

}  // namespace
}  // namespace qt::db
