#include <gtest/gtest.h>

#include "db/store.h"
#include "fixture.h"

namespace qt::db {
namespace {

using testing::StoreTest;
using testing::TempDir;

TEST(DataDir, FollowsXdgThenHome) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"/x/data", "/home/a", "/x/data/ai.norvix.quorvia.time"},
      {"relative/data", "/home/a", "/home/a/.local/share/ai.norvix.quorvia.time"},
      {"", "/home/a", "/home/a/.local/share/ai.norvix.quorvia.time"},
      {std::nullopt, "/home/a", "/home/a/.local/share/ai.norvix.quorvia.time"},
      {"/x/data", std::nullopt, "/x/data/ai.norvix.quorvia.time"},
      {"rel", "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = data_dir_from(c.xdg, c.home);
    if (c.want) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->string(), *c.want);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}

TEST_F(StoreTest, MetaValuesRoundTrip) {
  auto missing = meta_get(conn, "cursor");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(meta_put(conn, "cursor", "1").ok());
  ASSERT_TRUE(meta_put(conn, "cursor", "").ok());
  ASSERT_TRUE(meta_put(conn, setting_key("cursor"), "s").ok());
  EXPECT_EQ(*meta_get(conn, "cursor").value(), "");
  EXPECT_EQ(*meta_get(conn, "setting:cursor").value(), "s");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM meta"), 2);
  EXPECT_EQ(setting_key(""), "setting:");
}

}  // namespace
}  // namespace qt::db
