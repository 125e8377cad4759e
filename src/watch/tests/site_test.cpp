#include <gtest/gtest.h>

#include "watch/site.h"

namespace qt::watch {
namespace {

TEST(SiteOfUrl, Table) {
  struct Case {
    const char* url;
    const char* site;
  } cases[] = {
      {"https://www.Example.com/Docs/page?q=1#top", "example.com/docs"},
      {"https://example.com", "example.com"},
      {"https://example.com/", "example.com"},
      {"https://example.com//docs/x", "example.com/docs"},
      {"https://example.com/?q=1", "example.com"},
      {"https://example.com/#a/b", "example.com"},
      {"HTTP://user:pw@WWW.example.com:8080/A/b", "example.com/a"},
      {"https://example.com/a/../b/c", "example.com/b"},
      {"https://example.com/./a", "example.com/a"},
      {"https:\\\\example.com\\Dir\\x", "example.com/dir"},
      {"  https://example.com/a\t\n  ", "example.com/a"},
      {"https://www./x", "/x"},
      {"https://[::1]:8080/x", "[::1]/x"},
      {"https://wwwexample.com/", "wwwexample.com"},
      {"file:///home/me/a.html", ""},
      {"about:blank", ""},
      {"mailto:me@example.com", ""},
      {"chrome-extension://abcdef/Page.html", "abcdef/page.html"},
      {"example.com/path", ""},
      {"", ""},
      {"https://", ""},
      {"https://exa mple.com/", ""},
      {"https://example.com:80x/", ""},
      {"1http://example.com/", ""},
      {"https://%65xample.com/a", "example.com/a"},
      {"https://B\xC3\xBC" "cher.de/x", "xn--bcher-kva.de/x"},
      {"https://0x7f.0.0.1/x", "127.0.0.1/x"},
      {"https://example.com:99999/", ""},
      {"https://www.%77ww.example/A%2Fb", "www.example/a%2fb"},
  };
  for (const auto& c : cases) EXPECT_EQ(site_of_url(c.url), c.site) << c.url;
}

}  // namespace
}  // namespace qt::watch
