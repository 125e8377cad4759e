#include "platform/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

// The standard's host parser: percent-decoding, IDNA to ASCII, IPv4 number
// forms and the port range.
TEST(Url, HostsAsTheStandardParsesThem) {
  struct Case {
    const char* url;
    std::optional<std::string> host;  // nothing: the URL does not parse
  };
  const Case cases[] = {
      {"https://%65xample.com/a", "example.com"},
      {"https://EXAMPLE.com/", "example.com"},
      {"https://B\xC3\xBC" "cher.de/x", "xn--bcher-kva.de"},
      {"https://xn--bcher-kva.de/", "xn--bcher-kva.de"},
      {"https://%C3%BC.example/", "xn--tda.example"},
      // libidn2 checks labels by IDNA2008, which refuses symbols that UTS #46
      // alone would map (U+2603 here).
      {"https://\xE2\x98\x83.net/", std::nullopt},
      {"https://0x7f.0.0.1/x", "127.0.0.1"},
      {"https://0177.0.0.1/", "127.0.0.1"},
      {"https://2130706433/", "127.0.0.1"},
      {"https://127.1/", "127.0.0.1"},
      {"https://0x7F000001./", "127.0.0.1"},
      {"https://1.2.3.4/", "1.2.3.4"},
      {"https://example.com:65535/", "example.com"},
      {"https://example.com:99999/", std::nullopt},
      {"https://example.com:65536/", std::nullopt},
      {"https://0x100.0.0.1/", std::nullopt},
      {"https://4294967296/", std::nullopt},
      {"https://09.0.0.1/", std::nullopt},  // 9 is no octal digit
      {"https://1.2.3.4.5/", std::nullopt},
      {"https://exa%20mple.com/", std::nullopt},
      {"https://%FF.example/", std::nullopt},
      {"https://xn--a.example/", std::nullopt},  // no valid Punycode
      {"https://1.2.3.0x/", "1.2.3.0"},
      {"https://a.0x7g/", "a.0x7g"},  // not a number: a domain
      {"https://a.1b/", "a.1b"},
      {"quorvia-time://Entry%41/x", "Entry%41"},  // other schemes keep an opaque host
  };
  for (const auto& c : cases) {
    auto u = parse_url(c.url);
    if (!c.host) {
      EXPECT_FALSE(u.has_value()) << c.url << " gave " << (u && u->host ? *u->host : "");
      continue;
    }
    ASSERT_TRUE(u.has_value()) << c.url;
    EXPECT_EQ(u->host, c.host) << c.url;
  }
}

}  // namespace
}  // namespace qt
