#include "platform/json_nesting.h"

#include <gtest/gtest.h>

#include <string>

using qt::platform::json_nesting_within;
using qt::platform::kMaxJsonNesting;

TEST(JsonNesting, CountsArraysAndObjectsOutsideStrings) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(json_nesting_within(nested(kMaxJsonNesting)));
  EXPECT_FALSE(json_nesting_within(nested(kMaxJsonNesting + 1)));
  EXPECT_FALSE(json_nesting_within(R"({"a":{"b":[1]}})", 2));
  EXPECT_TRUE(json_nesting_within(R"({"a":{"b":1},"c":[2]})", 2));
  // Brackets inside strings, escaped quotes among them, do not count.
  EXPECT_TRUE(json_nesting_within(R"({"a":"[[[{{{\"[[[","b":[]})", 2));
  EXPECT_FALSE(json_nesting_within(R"({"a":"\\",[[[]]]})", 3));
}
