#include <gtest/gtest.h>

#include "app/deep_link.h"

namespace qt::app {
namespace {

const std::string kBase = "quorvia-time://entry?";

TEST(DeepLinkParse, ExamplePayloadIsCompactWithSortedKeys) {
  auto text = parse_entry_link(kBase + "day=2025-03-14&seconds=5400&notes=Code+review&project=p-17");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"activity_id":null,"day":"2025-03-14","notes":"Code review","project_id":"p-17","seconds":5400})");
}

std::string payload(const std::string& day, int seconds) {
  return R"({"activity_id":null,"day":")" + day + R"(","notes":"","project_id":"","seconds":)" +
         std::to_string(seconds) + "}";
}

TEST(DeepLinkParse, AcceptedAndRefusedLinks) {
  const std::string day = "2025-03-14";
  const std::optional<std::string> refused;
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      // scheme, host and path
      {"quorvia-time://entry/?day=2025-03-14&seconds=60", payload(day, 60)},
      {"QUORVIA-TIME://entry?day=2025-03-14&seconds=60", payload(day, 60)},
      {"quorvia-time://entry/new?day=2025-03-14&seconds=60", refused},
      {"quorvia-time://other?day=2025-03-14&seconds=60", refused},
      {"quorvia-time://ENTRY?day=2025-03-14&seconds=60", refused},
      {"quorvia-time://entr%79?day=2025-03-14&seconds=60", refused},
      {"quorvia-times://entry?day=2025-03-14&seconds=60", refused},
      {"quorvia-time:entry?day=2025-03-14&seconds=60", refused},
      {"quorvia-time://en try?day=2025-03-14&seconds=60", refused},
      {"not a url", refused},
      {"", refused},
      // seconds
      {kBase + "day=2025-03-14&seconds=0", payload(day, 0)},
      {kBase + "day=2025-03-14&seconds=86400", payload(day, 86400)},
      {kBase + "day=2025-03-14&seconds=%2B60", payload(day, 60)},
      {kBase + "day=2025-03-14&seconds=0000000060", payload(day, 60)},
      {kBase + "day=2025-03-14&seconds=abc&seconds=60", payload(day, 60)},
      {kBase + "day=2025-03-14&seconds=86401", refused},
      {kBase + "day=2025-03-14&seconds=-5", refused},
      {kBase + "day=2025-03-14&seconds=60.0", refused},
      {kBase + "day=2025-03-14&seconds=1e3", refused},
      {kBase + "day=2025-03-14&seconds=", refused},
      {kBase + "day=2025-03-14&seconds=+60", refused},  // "+" is a space in a query
      {kBase + "day=2025-03-14&seconds=%2B", refused},
      {kBase + "day=2025-03-14&seconds=4294967296", refused},
      {kBase + "day=2025-03-14", refused},
      {kBase + "day=2025-03-14&seconds=60&seconds=abc", refused},
      // day
      {kBase + "day=2025-13-45&seconds=60", payload("2025-13-45", 60)},
      {kBase + "day=2025-03-14&day=bad&seconds=60", payload(day, 60)},
      {kBase + "day=2025-03-14&day=2025-03-15&seconds=60", payload("2025-03-15", 60)},
      {kBase + "day=2025-3-14&seconds=60", refused},
      {kBase + "seconds=60", refused},
      // keys are exact
      {kBase + "Day=2025-03-14&seconds=60", refused},
      {kBase + "colour=red&day=2025-03-14&seconds=60", payload(day, 60)},
      {kBase + "&&day=2025-03-14&&seconds=60&", payload(day, 60)},
  };
  for (const auto& [link, want] : cases) EXPECT_EQ(parse_entry_link(link), want) << link;
}

TEST(DeepLinkParse, OptionalFieldsAreFilteredNotFatal) {
  std::string long_id(65, 'a');
  auto text = parse_entry_link(kBase + "day=2025-03-14&seconds=60&project=" + long_id +
                               "&activity=a+b");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"activity_id":null,"day":"2025-03-14","notes":"","project_id":"","seconds":60})");

  text = parse_entry_link(kBase + "day=2025-03-14&seconds=60&project=p.1&project=ok_1&project=x%20y"
                                  "&activity=A-9");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"activity_id":"A-9","day":"2025-03-14","notes":"","project_id":"ok_1","seconds":60})");
}

TEST(DeepLinkParse, NotesAreDecodedAndCutAt500Characters) {
  std::string notes;
  for (int i = 0; i < 600; ++i) notes += "%F0%9F%98%80";  // one character each
  auto text = parse_entry_link(kBase + "day=2025-03-14&seconds=60&notes=" + notes);
  ASSERT_TRUE(text);
  auto payload = nlohmann::json::parse(*text);
  std::string kept = payload["notes"];
  EXPECT_EQ(kept.size(), 500u * 4);

  text = parse_entry_link(kBase + "day=2025-03-14&seconds=60&notes=a%FFb&notes=%22q%22%26%3D");
  ASSERT_TRUE(text);
  EXPECT_EQ(nlohmann::json::parse(*text)["notes"], "\"q\"&=");
  text = parse_entry_link(kBase + "day=2025-03-14&seconds=60&notes=a%FFb");
  EXPECT_EQ(nlohmann::json::parse(*text)["notes"], "a\xEF\xBF\xBD" "b");
}

TEST(DeepLinkParse, IsLinkId) {
  EXPECT_TRUE(is_link_id("p-17"));
  EXPECT_TRUE(is_link_id(std::string(64, 'Z')));
  EXPECT_FALSE(is_link_id(std::string(65, 'Z')));
  EXPECT_FALSE(is_link_id(""));
  EXPECT_FALSE(is_link_id("a.b"));
  EXPECT_FALSE(is_link_id("a b"));
  EXPECT_FALSE(is_link_id("\xC3\xA9"));
}

TEST(DeepLinkParse, CommandLineTest) {
  const std::vector<std::string> schemes = {"quorvia-time"};
  const std::string link = "quorvia-time://entry?day=2025-03-14&seconds=60";
  EXPECT_EQ(deep_link_from_args({"/usr/bin/quorvia-time", link}, schemes), link);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/quorvia-time"}, schemes), std::nullopt);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/quorvia-time", link, link}, schemes), std::nullopt);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/quorvia-time", "https://example.com"}, schemes),
            std::nullopt);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/quorvia-time", "--flag"}, schemes), std::nullopt);
}

}  // namespace
}  // namespace qt::app
