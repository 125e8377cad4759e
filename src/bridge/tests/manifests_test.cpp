#include "bridge/manifests.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "bridge/commands.h"
#include "temp_dir.h"

namespace qt::bridge {
namespace {

namespace fs = std::filesystem;

const char* kChromiumManifest =
    R"({"allowed_origins":["chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/",)"
    R"("chrome-extension://dgldcbgpnkooljhfhcjpkojcdnfkepnb/","chrome-extension://ckklpoccipcbjojmlaolfdpbgjehmmpc/"],)"
    R"("description":"Quorvia Time browser bridge","name":"ai.norvix.quorvia_time","path":"/opt/quorvia/quorvia-time",)"
    R"("type":"stdio"})";
const char* kGeckoManifest =
    R"({"allowed_extensions":["bridge@quorvia.example"],"description":"Quorvia Time browser bridge",)"
    R"("name":"ai.norvix.quorvia_time","path":"/opt/quorvia/quorvia-time","type":"stdio"})";

struct BridgeManifests : ::testing::Test {
  TempDir tmp;
  Env env;
  std::string exe = "/opt/quorvia/quorvia-time";

  void SetUp() override {
    fs::create_directories(tmp.path / "home");
    env.home = tmp / "home";
    env.data_dir = tmp / "home/.local/share/ai.norvix.quorvia.time";
    env.path = tmp / "bin";
    env.exe_path = [this]() -> Result<std::string> { return exe; };
    env.now = [] { return std::int64_t{1766300000}; };
  }
  std::string home(const std::string& rel) const { return *env.home + "/" + rel; }
  std::string data(const std::string& name) const { return *env.data_dir + "/" + name; }
  bool connected(const char* id) const { return is_bridge_registered(*find_browser(id), env); }
  void install(const std::string& name, bool executable = true) {
    fs::create_directories(tmp.path / "bin");
    std::ofstream(tmp.path / "bin" / name) << "#!/bin/sh\n";
    ::chmod((tmp.path / "bin" / name).c_str(), executable ? 0755 : 0644);
  }
};

TEST_F(BridgeManifests, ManifestsAreWrittenToTheByte) {
  EXPECT_EQ(manifest_text(BrowserFamily::chromium, exe), kChromiumManifest);
  EXPECT_EQ(manifest_text(BrowserFamily::gecko, exe), kGeckoManifest);
}

TEST_F(BridgeManifests, ConnectFirefoxWritesTheFamilyManifestAndItsCopy) {
  ASSERT_TRUE(bridge_connect("firefox", env));
  EXPECT_EQ(read_file(data("ai.norvix.quorvia_time.gecko.json")), kGeckoManifest);
  const std::string copy = home(".mozilla/native-messaging-hosts/ai.norvix.quorvia_time.json");
  EXPECT_EQ(read_file(copy), kGeckoManifest);
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms(0644));
  // The Firefox-family rows share the .mozilla folder.
  for (const char* id : {"firefox", "firefox-dev", "librewolf", "waterfox"}) EXPECT_TRUE(connected(id)) << id;
  for (const char* id : {"chrome", "chromium", "edge"}) EXPECT_FALSE(connected(id)) << id;
  // No temporary files are left beside the copies.
  EXPECT_EQ(std::distance(fs::directory_iterator(home(".mozilla/native-messaging-hosts")), {}), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(*env.data_dir), {}), 1);
}

TEST_F(BridgeManifests, ConnectLibrewolfWritesEachOfItsFolders) {
  ASSERT_TRUE(bridge_connect("librewolf", env));
  EXPECT_EQ(read_file(home(".librewolf/native-messaging-hosts/ai.norvix.quorvia_time.json")), kGeckoManifest);
  EXPECT_EQ(read_file(home(".mozilla/native-messaging-hosts/ai.norvix.quorvia_time.json")), kGeckoManifest);
  EXPECT_FALSE(fs::exists(home(".waterfox")));
}

TEST_F(BridgeManifests, ConnectEdgeTouchesOnlyEdge) {
  ASSERT_TRUE(bridge_connect("edge", env));
  EXPECT_EQ(read_file(data("ai.norvix.quorvia_time.chromium.json")), kChromiumManifest);
  EXPECT_EQ(read_file(home(".config/microsoft-edge/NativeMessagingHosts/ai.norvix.quorvia_time.json")),
            kChromiumManifest);
  EXPECT_TRUE(connected("edge"));
  EXPECT_FALSE(connected("chrome"));
  EXPECT_FALSE(connected("firefox"));
}

TEST_F(BridgeManifests, ConnectTwiceAndDisconnect) {
  ASSERT_TRUE(bridge_connect("chrome", env));
  ASSERT_TRUE(bridge_connect("chrome", env));
  EXPECT_TRUE(connected("chrome"));
  ASSERT_TRUE(bridge_disconnect("chrome", env));
  EXPECT_FALSE(connected("chrome"));
  EXPECT_TRUE(fs::exists(data("ai.norvix.quorvia_time.chromium.json"))) << "the family manifest stays";
  EXPECT_TRUE(bridge_disconnect("chrome", env)) << "nothing to remove is fine";
  EXPECT_TRUE(bridge_disconnect("vivaldi", env));
}

TEST_F(BridgeManifests, TextAnswers) {
  struct Case {
    const char* id;
    const char* connect;
    const char* disconnect;
  };
  const Case cases[] = {
      {"safari", "", ""},
      {"Chrome", "Unknown browser.", "Unknown browser."},
      {"", "Unknown browser.", "Unknown browser."},
      {"arc", "That browser is not available on this system.", ""},
  };
  for (const auto& c : cases) {
    auto con = bridge_connect(c.id, env);
    EXPECT_EQ(con.ok() ? "" : con.error(), c.connect) << c.id;
    auto dis = bridge_disconnect(c.id, env);
    EXPECT_EQ(dis.ok() ? "" : dis.error(), c.disconnect) << c.id;
  }
  EXPECT_FALSE(fs::exists(*env.data_dir)) << "nothing written";
  EXPECT_TRUE(fs::is_empty(*env.home));

  Env no_data = env;
  no_data.data_dir.reset();
  EXPECT_EQ(bridge_connect("chrome", no_data).error(), "That browser is not available on this system.");
  Env no_home = env;
  no_home.home.reset();
  EXPECT_EQ(bridge_connect("chrome", no_home).error(), "That browser is not available on this system.");
  no_home.home = "relative/home";
  EXPECT_EQ(bridge_connect("chrome", no_home).error(), "That browser is not available on this system.");

  Env no_exe = env;
  no_exe.exe_path = []() -> Result<std::string> { return err("No such file or directory (os error 2)"); };
  EXPECT_EQ(bridge_connect("chrome", no_exe).error(),
            "Could not locate this application: No such file or directory (os error 2)");
}

TEST_F(BridgeManifests, FileSystemFailuresAreTheSystemText) {
  // The data folder's parent is a file.
  std::ofstream(tmp / "blocker") << "x";
  Env blocked = env;
  blocked.data_dir = tmp / "blocker/ai.norvix.quorvia.time";
  EXPECT_EQ(bridge_connect("chrome", blocked).error(), "Not a directory (os error 20)");

  // A manifest folder that cannot be written.
  if (::geteuid() != 0) {
    fs::create_directories(home(".config/chromium/NativeMessagingHosts"));
    fs::permissions(home(".config/chromium/NativeMessagingHosts"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(bridge_connect("chromium", env).error(), "Permission denied (os error 13)");
  }
  // A registration path taken by a folder cannot be removed as a file.
  fs::create_directories(home(".config/opera/NativeMessagingHosts/ai.norvix.quorvia_time.json"));
  EXPECT_EQ(bridge_disconnect("opera", env).error(), "Is a directory (os error 21)");
}

TEST_F(BridgeManifests, RefreshRewritesOnlyExistingRegistrationsForTheCurrentPath) {
  ASSERT_TRUE(bridge_connect("firefox", env));
  ASSERT_TRUE(bridge_connect("brave", env));
  exe = "/usr/local/bin/quorvia-time";  // the program moved
  refresh_bridge_manifests(env);

  const std::string moved = manifest_text(BrowserFamily::gecko, exe);
  EXPECT_EQ(read_file(data("ai.norvix.quorvia_time.gecko.json")), moved);
  EXPECT_EQ(read_file(home(".mozilla/native-messaging-hosts/ai.norvix.quorvia_time.json")), moved);
  EXPECT_EQ(read_file(home(".config/BraveSoftware/Brave-Browser/NativeMessagingHosts/ai.norvix.quorvia_time.json")),
            manifest_text(BrowserFamily::chromium, exe));
  // LibreWolf read as connected through the shared folder, but its own folder
  // was never registered and stays absent.
  EXPECT_FALSE(fs::exists(home(".librewolf")));
  EXPECT_FALSE(fs::exists(home(".config/google-chrome")));
}

TEST_F(BridgeManifests, RefreshReportsFailuresAndGoesOn) {
  ASSERT_TRUE(bridge_connect("chrome", env));
  ASSERT_TRUE(bridge_connect("firefox", env));
  env.exe_path = []() -> Result<std::string> { return err("gone (os error 2)"); };
  ::testing::internal::CaptureStderr();
  refresh_bridge_manifests(env);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "bridge: could not refresh chrome's manifest: Could not locate this application: gone (os error 2)\n"
            "bridge: could not refresh firefox's manifest: Could not locate this application: gone (os error 2)\n"
            "bridge: could not refresh firefox-dev's manifest: Could not locate this application: gone (os error 2)\n"
            "bridge: could not refresh librewolf's manifest: Could not locate this application: gone (os error 2)\n"
            "bridge: could not refresh waterfox's manifest: Could not locate this application: gone (os error 2)\n");
}

TEST_F(BridgeManifests, DetectionOnPath) {
  install("chromium-browser");
  install("google-chrome-stable");
  install("firefox", false);  // not executable
  fs::create_directories(tmp.path / "bin/brave");  // a folder, not a program
  env.path = ":relative/bin:" + (tmp / "bin") + ":/nonexistent";
  EXPECT_EQ(find_browser_exe(*find_browser("chromium"), env), tmp / "bin/chromium-browser");
  EXPECT_EQ(find_browser_exe(*find_browser("chrome"), env), tmp / "bin/google-chrome-stable");
  EXPECT_EQ(find_browser_exe(*find_browser("firefox"), env), std::nullopt);
  EXPECT_EQ(find_browser_exe(*find_browser("brave"), env), std::nullopt);

  // An earlier name beats a later one, whatever the folder order.
  fs::create_directories(tmp.path / "bin2");
  std::ofstream(tmp.path / "bin2/chromium") << "";
  ::chmod((tmp.path / "bin2/chromium").c_str(), 0755);
  env.path = (tmp / "bin") + ":" + (tmp / "bin2");
  EXPECT_EQ(find_browser_exe(*find_browser("chromium"), env), tmp / "bin2/chromium");
}

TEST_F(BridgeManifests, Listing) {
  install("firefox");
  ASSERT_TRUE(bridge_connect("firefox", env));
  const auto list = bridge_browsers(env);
  ASSERT_EQ(list.size(), 13u) << "all rows but Arc and Safari";
  std::vector<std::string> ids;
  for (const auto& b : list) ids.push_back(b.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"chrome", "chrome-beta", "chrome-dev", "chrome-canary", "chromium", "edge",
                                           "brave", "vivaldi", "opera", "firefox", "firefox-dev", "librewolf",
                                           "waterfox"}));
  EXPECT_EQ(db::to_json_text(list[9]),
            R"({"id":"firefox","name":"Firefox","family":"gecko","installed":true,"connected":true,)"
            R"("installUrl":"https://time.quorvia.example/api/desktop/extension/firefox","storeless":true,)"
            R"("appKey":"firefox","bundled":false})");
  EXPECT_EQ(list[5].appKey, "microsoft-edge");
  EXPECT_FALSE(list[5].installed);
  EXPECT_FALSE(list[5].connected);

  // Without a data folder only installed browsers are listed.
  Env no_data = env;
  no_data.data_dir.reset();
  const auto short_list = bridge_browsers(no_data);
  ASSERT_EQ(short_list.size(), 1u);
  EXPECT_EQ(short_list[0].id, "firefox");
}

}  // namespace
}  // namespace qt::bridge
