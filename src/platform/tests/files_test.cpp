#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/read_file.h"
#include "platform/testing/temp_dir.h"

namespace fs = std::filesystem;
using qt::platform::write_file_atomic;
using qt::testing::read_file;

namespace {

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

TEST(WriteFileAtomic, WritesWholeFilesWithTheirModeWhateverTheUmask) {
  qt::testing::TempDir dir;
  auto file = dir.path() / "a.txt";
  mode_t old = ::umask(0);
  auto first = write_file_atomic(file.string(), "first", 0600);
  auto second = write_file_atomic(file.string(), "second, longer", 0644);
  ::umask(old);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(read_file(file), "second, longer");
  EXPECT_EQ(mode_of(file) & 07777, 0644u);
  ASSERT_TRUE(write_file_atomic(file.string(), "", 0600));
  EXPECT_EQ(read_file(file), "");
  EXPECT_EQ(mode_of(file) & 07777, 0600u);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomic, ALinkInThePlaceIsReplacedNotFollowed) {
  qt::testing::TempDir dir;
  auto victim = dir.path() / "victim";
  std::ofstream(victim) << "keep";
  auto file = dir.path() / "entry.desktop";
  fs::create_symlink(victim, file);
  // The names older builds wrote through are links too; none is opened.
  fs::create_symlink(victim, dir.path() / "entry.desktop.tmp");
  ASSERT_TRUE(write_file_atomic(file.string(), "new"));
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_TRUE(S_ISREG(mode_of(file)));
  EXPECT_EQ(read_file(file), "new");
}

TEST(WriteFileAtomic, FailuresAreTheSystemsTextAndLeaveNothing) {
  qt::testing::TempDir dir;
  auto folder = dir.path() / "taken";
  fs::create_directories(folder);
  auto in_place = write_file_atomic(folder.string(), "x");
  ASSERT_FALSE(in_place);
  EXPECT_EQ(in_place.error(), "Is a directory (os error 21)");
  auto no_dir = write_file_atomic((dir.path() / "missing" / "f").string(), "x");
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}
