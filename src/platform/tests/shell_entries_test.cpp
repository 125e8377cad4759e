#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/gtk_desktop_entries.h"
#include "platform/linux/gtk_instance.h"

using namespace qt::platform;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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
      {"/a/100%/b", "", "\"/a/100%%/b\""},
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
  auto text = slurp(root_ / ".local/share/applications/ai.norvix.quorvia.time.desktop");
  EXPECT_NE(text.find("MimeType=x-scheme-handler/quorvia-time;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Exec=\"/usr/bin/qt\" %u\n"), std::string::npos) << text;

  setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  ASSERT_TRUE(write_scheme_handler_entry("ai.norvix.quorvia.time", "Quorvia Time", "quorvia-time", "/usr/bin/qt"));
  EXPECT_TRUE(fs::exists(root_ / "data/applications/ai.norvix.quorvia.time.desktop"));
  // A scheme that could add lines to the entry is refused.
  EXPECT_FALSE(write_scheme_handler_entry("ai.norvix.quorvia.time", "Q", "x\nExec=evil", "/usr/bin/qt"));
}

TEST_F(EntriesTest, AutostartEnableDisable) {
  setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  EXPECT_FALSE(*autostart_entry_enabled("ai.norvix.quorvia.time"));
  ASSERT_TRUE(write_autostart_entry("ai.norvix.quorvia.time", "Quorvia Time", "/usr/bin/qt"));
  EXPECT_TRUE(*autostart_entry_enabled("ai.norvix.quorvia.time"));
  EXPECT_EQ(slurp(root_ / "cfg/autostart/ai.norvix.quorvia.time.desktop"),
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
