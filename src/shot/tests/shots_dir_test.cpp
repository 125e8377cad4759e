// The shots folder helpers on a real temporary data folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "shot/shots_dir.h"

namespace qt::shot {
namespace {

namespace fs = std::filesystem;

TEST(ShotPaths, LastComponentNeverLeavesTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.jpg", "a.jpg"},         {"x\\y\\b.jpg", "b.jpg"}, {"x/y/c.jpg", "c.jpg"}, {"../../etc/passwd", "passwd"},
      {"/abs/d.jpg", "d.jpg"},    {"e.jpg/", "e.jpg"},      {"", ""},               {"..", ""},
      {"x/..", ""},               {".", ""},                {"///", ""},
  };
  for (auto [stored, name] : cases) EXPECT_EQ(last_path_component(stored), name) << stored;
}

class ShotFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qt-shot-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    root = tmpl;
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    shots = root / db::APP_IDENTIFIER / "shots";
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root, shots;
  core::AppHandle app{std::make_shared<core::ManagedState>()};
};

TEST_F(ShotFolder, FolderIsMadeOnDemand) {
  auto dir = shot_dir(app);
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(fs::path(*dir), shots);
  EXPECT_TRUE(fs::is_directory(shots));
  // The data folder and the shots folder are the user's alone.
  for (const auto& folder : {shots.parent_path(), shots})
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;

  fs::remove_all(shots);
  delete_shot_files(app, {});
  EXPECT_TRUE(fs::is_directory(shots));
}

TEST_F(ShotFolder, DeleteRemovesOnlyFilesDirectlyInTheFolder) {
  fs::create_directories(shots / "y");
  for (auto p : {shots / "a.jpg", shots / "b.jpg", shots / "y" / "b.jpg", root / "c.jpg"}) std::ofstream(p) << "x";
  delete_shot_files(app, {"a.jpg", "x\\y\\b.jpg", "../../c.jpg", "missing.jpg", "", "y/.."});
  EXPECT_FALSE(fs::exists(shots / "a.jpg"));
  EXPECT_FALSE(fs::exists(shots / "b.jpg"));
  EXPECT_TRUE(fs::exists(shots / "y" / "b.jpg"));
  EXPECT_TRUE(fs::exists(root / "c.jpg"));
  EXPECT_TRUE(fs::is_directory(shots / "y"));
}

TEST_F(ShotFolder, UnresolvableDataFolderIsAnError) {
  ::setenv("XDG_DATA_HOME", "", 1);
  const char* home = ::getenv("HOME");
  std::string saved = home ? home : "";
  ::unsetenv("HOME");
  auto dir = shot_dir(app);
  EXPECT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), DATA_DIR_UNKNOWN);
  if (home) ::setenv("HOME", saved.c_str(), 1);

  // A file where the folder should be: the file system's text.
  ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  fs::create_directories(shots.parent_path());
  std::ofstream(shots) << "x";
  dir = shot_dir(app);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace qt::shot
