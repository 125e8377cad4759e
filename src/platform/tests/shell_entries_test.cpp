#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/linux/gtk_desktop_entries.h"
#include "platform/linux/gtk_instance.h"
#include "platform/testing/read_file.h"

using namespace qt::platform;
namespace fs = std::filesystem;
using qt::testing::read_file;

namespace {

class EntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("shell-entries-" + std::to_string(getpid()));
    fs::create_directories(root_);
    setenv("HOME", root_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    setenv("PATH", "/nonexistent", 1);  // no xdg-mime: its outcome is ignored
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

}  // namespace

TEST(DesktopExec, QuotesForTheDesktopEntryFormat) {
  struct Case {
    std::string exe, code, want;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/quorvia-time", "%u", "\"/usr/bin/quorvia-time\" %u"},
      {"/opt/My App/run", "", "\"/opt/My App/run\""},
      // Launchers look for the first word before expanding "%%": a shell starts it.
      {"/a/100%/b", "%u", R"(/bin/sh -c "exec \\"\\$0\\" \\"\\$@\\"" "/a/100%%/b" %u)"},
      {"/a/$x`y\"z", "", "\"/a/\\\\$x\\\\`y\\\\\"z\""},
      {"/a\\b", "", "\"/a\\\\\\\\b\""},
  };
  for (const auto& c : cases) {
    auto got = desktop_exec(c.exe, c.code);
    ASSERT_TRUE(got) << c.exe;
    EXPECT_EQ(*got, c.want) << c.exe;
  }
  EXPECT_FALSE(desktop_exec("/a\nExec=evil", ""));
}

TEST_F(EntriesTest, SchemeHandlerEntry) {
  ASSERT_TRUE(write_scheme_handler_entry("ai.norvix.quorvia.time", "Quorvia Time", "quorvia-time", "/usr/bin/qt"));
  auto text = read_file(root_ / ".local/share/applications/ai.norvix.quorvia.time.desktop");
  EXPECT_NE(text.find("MimeType=x-scheme-handler/quorvia-time;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Exec=\"/usr/bin/qt\" %u\n"), std::string::npos) << text;

  setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  ASSERT_TRUE(write_scheme_handler_entry("ai.norvix.quorvia.time", "Quorvia Time", "quorvia-time", "/usr/bin/qt"));
  EXPECT_TRUE(fs::exists(root_ / "data/applications/ai.norvix.quorvia.time.desktop"));
  // A scheme that could add lines to the entry is refused.
  EXPECT_FALSE(write_scheme_handler_entry("ai.norvix.quorvia.time", "Q", "x\nExec=evil", "/usr/bin/qt"));
}

// The desktop's own reader (GIO) takes the written entry, and starting it
// hands the address to the program whatever its folder is called.
TEST_F(EntriesTest, SchemeHandlerEntryStartsAProgramInAnyFolder) {
  for (std::string folder : {"plain", "100% \"sure\" $HOME `x` back\\slash"}) {
    fs::path dir = root_ / "apps" / folder;
    fs::create_directories(dir);
    fs::path out = root_ / "args";
    fs::remove(out);
    fs::path exe = dir / "quorvia-time";
    std::ofstream(exe) << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out.string() << "'\n";
    fs::permissions(exe, fs::perms::owner_all);
    ASSERT_TRUE(write_scheme_handler_entry("ai.norvix.quorvia.time", "Quorvia Time", "quorvia-time", exe.string()));

    fs::path entry = root_ / ".local/share/applications/ai.norvix.quorvia.time.desktop";
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr) << folder << ":\n" << read_file(entry);
    std::string uri = "quorvia-time://entry?day=2025-03-14&note=a%20b";
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    bool launched = g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error);
    g_object_unref(info);
    ASSERT_TRUE(launched) << (error ? error->message : "");
    auto lines = [&] { auto t = read_file(out); return std::count(t.begin(), t.end(), '\n'); };
    for (int i = 0; i < 800 && lines() < 2; ++i) g_usleep(25000);  // the program runs on its own
    EXPECT_EQ(read_file(out), exe.string() + "\n" + uri + "\n") << folder;
  }
}

TEST_F(EntriesTest, AutostartEnableDisable) {
  setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  EXPECT_FALSE(*autostart_entry_enabled("ai.norvix.quorvia.time"));
  ASSERT_TRUE(write_autostart_entry("ai.norvix.quorvia.time", "Quorvia Time", "/usr/bin/qt"));
  EXPECT_TRUE(*autostart_entry_enabled("ai.norvix.quorvia.time"));
  EXPECT_EQ(read_file(root_ / "cfg/autostart/ai.norvix.quorvia.time.desktop"),
            "[Desktop Entry]\nType=Application\nName=Quorvia Time\nExec=\"/usr/bin/qt\"\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(remove_autostart_entry("ai.norvix.quorvia.time"));
  EXPECT_FALSE(*autostart_entry_enabled("ai.norvix.quorvia.time"));
  EXPECT_TRUE(remove_autostart_entry("ai.norvix.quorvia.time"));  // already off
  // An entry the desktop hid counts as off.
  std::ofstream(root_ / "cfg/autostart/ai.norvix.quorvia.time.desktop") << "[Desktop Entry]\nHidden=true\n";
  EXPECT_FALSE(*autostart_entry_enabled("ai.norvix.quorvia.time"));
}

TEST_F(EntriesTest, RuntimeFolderFallsBackToAPrivateTmpFolder) {
  fs::path xdg = root_ / "run";
  fs::create_directories(xdg);
  setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
  EXPECT_EQ(*runtime_folder(), xdg.string());
  setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  auto dir = runtime_folder();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, "/tmp/quorvia-time-" + std::to_string(getuid()));
  struct stat st {};
  ASSERT_EQ(stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}
