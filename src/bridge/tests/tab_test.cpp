#include "bridge/tab.h"

#include <gtest/gtest.h>

namespace qt::bridge {
namespace {

TEST(BridgeTabFromJson, ReadsWhatTheHostWrites) {
  auto tab = tab_from_json(R"({"app_key":"microsoft-edge","at":1766300000,"title":"Docs","url":"https://a.example/x"})");
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->url, "https://a.example/x");
  EXPECT_EQ(tab->app_key, "microsoft-edge");
  EXPECT_EQ(tab->at, 1766300000);
}

TEST(BridgeTabFromJson, AbsentMembersAndAllowedForms) {
  struct Case {
    const char* text;
    const char* url;
    const char* app_key;
    std::int64_t at;
  };
  const Case cases[] = {
      {R"({"url":"u","app_key":"k"})", "u", "k", 0},
      {"{}", "", "", 0},
      {" \n{\"at\":5}\t ", "", "", 5},
      {R"({"at":-9223372036854775808})", "", "", INT64_MIN},
      {R"({"at":9223372036854775807})", "", "", INT64_MAX},
      {R"({"title":null,"extra":{"url":1,"at":"x"},"list":[1,{"url":2}],"url":"u"})", "u", "", 0},
      {R"({"url":"\u00e9\ud83d\ude00"})", "\xc3\xa9\xf0\x9f\x98\x80", "", 0},
  };
  for (const auto& c : cases) {
    auto tab = tab_from_json(c.text);
    ASSERT_TRUE(tab) << c.text;
    EXPECT_EQ(tab->url, c.url) << c.text;
    EXPECT_EQ(tab->app_key, c.app_key) << c.text;
    EXPECT_EQ(tab->at, c.at) << c.text;
  }
}

TEST(BridgeTabFromJson, Refusals) {
  const char* cases[] = {
      "",
      "null",
      "[]",
      "\"text\"",
      "42",
      R"({"url":null})",
      R"({"url":1})",
      R"({"app_key":true})",
      R"({"app_key":["k"]})",
      R"({"url":{"a":1}})",
      R"({"at":1.5})",
      R"({"at":1e3})",
      R"({"at":"5"})",
      R"({"at":9223372036854775808})",
      R"({"at":-9223372036854775809})",
      R"({"url":"a","url":"b"})",
      R"({"at":1,"at":1})",
      R"({"url":"a"} x)",
      R"({"url":"a"}{})",
      R"({"url":"a")",
      "{\"url\":\"\xff\"}",
  };
  for (const char* text : cases) EXPECT_FALSE(tab_from_json(text)) << text;
}

}  // namespace
}  // namespace qt::bridge
