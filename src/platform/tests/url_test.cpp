#include "platform/url.h"

#include <gtest/gtest.h>

namespace qt {
namespace {

TEST(Url, ParsesTheStandardsShapes) {
  auto u = parse_url("  quorvia-time://user@entry:99/./a/../?x=1#f \n");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "quorvia-time");
  EXPECT_EQ(u->host, "entry");
  EXPECT_EQ(u->path, "/");
  EXPECT_EQ(u->query, "x=1");
  EXPECT_EQ(u->fragment, "f");
  EXPECT_FALSE(parse_url("http://"));
  EXPECT_FALSE(parse_url("quorvia-time://entry:99999/"));
  EXPECT_FALSE(parse_url("1abc://x"));
  EXPECT_TRUE(parse_url("mailto:someone@example.com"));
  EXPECT_EQ(parse_url("HTTPS://Example.COM")->host, "example.com");
  EXPECT_TRUE(parse_url("http://127.0.0.1:8080/x"));
  EXPECT_TRUE(parse_url("http://10.1/x"));  // short forms fill the last part
  EXPECT_FALSE(parse_url("https://300.1.1.1/api"));
  EXPECT_FALSE(parse_url("https://1.2.3.4.5/api"));
}

}  // namespace
}  // namespace qt
