#include <gtest/gtest.h>
#include "shot/shots_dir.h"
TEST(ShotsDir, LastComponent) { EXPECT_EQ(qt::shot::last_path_component("x\\y\\b.jpg"), "b.jpg"); }
