#include <gtest/gtest.h>

#include "app/context.h"
#include "app/crash.h"

namespace qt::app {
namespace {

TEST(Context, BuiltOnItsOwnThread) {
  auto c = context_thread();
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->config.identity.version, "1.0.45");
  EXPECT_EQ(c->assets, &embedded_assets());
}

TEST(Crash, EmptyDsnTurnsReportingOff) {
  auto r = CrashReporter::start("", {"quorvia-time@1.0.45"});
  ASSERT_TRUE(r);
  EXPECT_FALSE((*r)->enabled());
  (*r)->add_breadcrumb({{"message", "x"}});
  EXPECT_EQ((*r)->breadcrumb_count(), 0u);
}

TEST(Crash, DsnMustParse) {
  auto ok = parse_dsn("https://0123456789abcdef0123456789abcdef@o1.ingest.example/42");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->public_key, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(ok->host, "o1.ingest.example");
  EXPECT_EQ(ok->project_id, "42");
  for (const char* bad : {"not a dsn", "https://ingest.example/42", "https://key@ingest.example/",
                          "https://key@ingest.example/abc", "ftp://key@ingest.example/1"}) {
    auto r = CrashReporter::start(bad, {"quorvia-time@1.0.45"});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "invalid value for DSN");
  }
}

TEST(Crash, KeepsTheNewestHundredBreadcrumbs) {
  auto r = CrashReporter::start("https://k@ingest.example/1", {"quorvia-time@1.0.45"});
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->options().environment, "production");
  for (int i = 0; i < 150; ++i) (*r)->add_breadcrumb(i);
  EXPECT_EQ((*r)->breadcrumb_count(), 100u);
}

}  // namespace
}  // namespace qt::app
