#include "bridge/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "db/store.h"
#include "platform/fake/fake_opener.h"
#include "temp_dir.h"

namespace qt::bridge {
namespace {

constexpr std::int64_t kNow = 1766300000;

struct BridgeCommands : ::testing::Test {
  TempDir tmp;
  std::unique_ptr<db::Db> db;
  Env env;

  void SetUp() override {
    auto conn = db::open_store(tmp.path / "time.sqlite");
    ASSERT_TRUE(conn) << conn.error();
    db = std::make_unique<db::Db>(std::move(*conn));
    env.home = tmp / "home";
    env.data_dir = tmp / "data";
    env.now = [] { return kNow; };
  }
  void put(const std::string& key, const std::string& value) {
    auto g = db->lock();
    ASSERT_TRUE(db::meta_put(g->conn(), key, value));
  }
};

TEST_F(BridgeCommands, LastTab) {
  auto none = bridge_last_tab(*db);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_null());

  put("browser_tab", "{not json");
  EXPECT_TRUE(bridge_last_tab(*db)->is_null());

  const std::string stored = R"({"app_key":"firefox","at":5,"title":"T","url":"u"})";
  put("browser_tab", stored);
  EXPECT_EQ(bridge_last_tab(*db)->dump(), stored);

  db->poison();
  EXPECT_EQ(bridge_last_tab(*db).error(), "The local store is unavailable.");
  EXPECT_EQ(bridge_open_tabs(*db, env).error(), "The local store is unavailable.");
}

TEST_F(BridgeCommands, OpenTabsWhileFresh) {
  EXPECT_EQ(bridge_open_tabs(*db, env)->dump(), "[]");
  struct Case {
    std::string at;  // the "at" member's JSON, or "" for none
    std::string tabs;
    std::string answer;
  };
  const std::string list = R"([{"origin":"https://o.example","title":"T"},1])";
  const Case cases[] = {
      {std::to_string(kNow - 1800), list, list},
      {std::to_string(kNow - 1801), list, "[]"},
      {std::to_string(kNow), list, list},
      {std::to_string(kNow + 86400), list, list},  // in the future
      {"", list, "[]"},
      {"1.7e9", list, "[]"},
      {"1766299000.0", list, "[]"},
      {"\"1766300000\"", list, "[]"},
      {"-9223372036854775808", list, "[]"},  // saturates instead of overflowing
      {"9223372036854775807", list, list},
      {"18446744073709551615", list, "[]"},
      {std::to_string(kNow), R"({"a":1})", "[]"},
      {std::to_string(kNow), "null", "[]"},
  };
  for (const auto& c : cases) {
    std::string value = R"({"app_key":"firefox",)";
    if (!c.at.empty()) value += R"("at":)" + c.at + ",";
    value += R"("tabs":)" + c.tabs + "}";
    put("browser_tabs", value);
    auto r = bridge_open_tabs(*db, env);
    ASSERT_TRUE(r) << value;
    EXPECT_EQ(r->dump(), c.answer) << value;
  }
  put("browser_tabs", "[1,2]");
  EXPECT_EQ(bridge_open_tabs(*db, env)->dump(), "[]");
  put("browser_tabs", "garbage");
  EXPECT_EQ(bridge_open_tabs(*db, env)->dump(), "[]");
}

TEST_F(BridgeCommands, StoreFailureIsItsText) {
  {
    auto g = db->lock();
    ASSERT_TRUE(g->conn().exec("DROP TABLE meta"));
  }
  auto r = bridge_last_tab(*db);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("no such table: meta"), std::string::npos) << r.error();
  EXPECT_FALSE(bridge_open_tabs(*db, env));
}

TEST_F(BridgeCommands, OpenInstall) {
  platform::FakeOpener opener;
  EXPECT_EQ(bridge_open_install(opener, "netscape", env).error(), "Unknown browser.");
  EXPECT_TRUE(opener.opened.empty() && opener.spawned.empty());

  // Not installed: the default handler opens the page.
  ASSERT_TRUE(bridge_open_install(opener, "firefox", env));
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://time.quorvia.example/api/desktop/extension/firefox"});
  EXPECT_TRUE(opener.spawned.empty());

  // Installed: the browser itself, from an argument vector.
  std::filesystem::create_directories(tmp.path / "bin");
  std::ofstream(tmp.path / "bin/firefox") << "";
  ::chmod((tmp.path / "bin/firefox").c_str(), 0755);
  env.path = tmp / "bin";
  opener.opened.clear();
  ASSERT_TRUE(bridge_open_install(opener, "firefox", env));
  ASSERT_EQ(opener.spawned.size(), 1u);
  EXPECT_EQ(opener.spawned[0], (std::vector<std::string>{tmp / "bin/firefox",
                                                         "https://time.quorvia.example/api/desktop/extension/firefox"}));
  EXPECT_TRUE(opener.opened.empty());

  // A start that fails falls back to the default handler; its failure is the answer's text.
  opener.spawn_error = "Failed to execute child process (os error 8)";
  opener.open_error = "No application is registered as handling this file";
  EXPECT_EQ(bridge_open_install(opener, "firefox", env).error(),
            "Could not open your browser: No application is registered as handling this file");
  EXPECT_EQ(opener.opened.size(), 1u);
}

}  // namespace
}  // namespace qt::bridge
