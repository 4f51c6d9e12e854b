#include "common/safe_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace bulk_users {
namespace {

using testing::temp_dir;
using testing::write_file;

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Links the tool's own user made are followed only from a directory no one
// else can write; a file on the way, or a link that goes on too long, stops
// the walk; a missing directory is made with its mode whatever the umask.
TEST(LookUpDirectory, FollowsOnlyLinksNoOtherAccountCouldHaveMade) {
  temp_dir dir;
  ::chmod(dir.path().c_str(), 0755);
  ::mkdir((dir / "real").c_str(), 0755);
  ::mkdir((dir / "open").c_str(), 0777);
  ::chmod((dir / "open").c_str(), 0777);
  ASSERT_EQ(::symlink("real", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("../real", (dir / "open/link").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  write_file(dir / "file", "");
  const struct {
    const char* path;
    int status;
    bool complete;
  } cases[] = {
      {"real", 0, true},        {"link", 0, true},     {"link/../real", 0, true},
      {"open/link", -1, false}, {"file/x", -1, false}, {"loop", -1, false},
      {"missing/x", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    directory_lookup found;
    EXPECT_EQ(look_up_directory(dir / c.path, 0, found), c.status);
    EXPECT_EQ(found.complete, c.complete);
  }
  const mode_t umask_before = ::umask(077);
  directory_lookup made;
  EXPECT_EQ(look_up_directory(dir / "link/new/log/", 0755, made), 0);
  ::umask(umask_before);
  EXPECT_TRUE(made.complete);
  EXPECT_EQ(mode_of(dir / "real/new"), 0755u);
  EXPECT_EQ(mode_of(dir / "real/new/log"), 0755u);
}

TEST(OpenFileNamedOnlyHere, TakesOnlyAFileWhoseOneNameIsHere) {
  temp_dir dir;
  const unique_fd here(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const mode_t umask_before = ::umask(0);
  bool created = false;
  unique_fd made = open_file_named_only_here(here.get(), "log", 0644, created);
  ::umask(umask_before);
  ASSERT_TRUE(made.valid());
  EXPECT_TRUE(created);
  EXPECT_EQ(mode_of(dir / "log"), 0644u);
  EXPECT_TRUE(is_file_named_only_here(here.get(), "log"));
  ASSERT_EQ(::link((dir / "log").c_str(), (dir / "other").c_str()), 0);
  EXPECT_FALSE(open_file_named_only_here(here.get(), "log", 0644, created).valid());
  EXPECT_FALSE(is_file_named_only_here(here.get(), "log"));
  ::unlink((dir / "other").c_str());
  ASSERT_EQ(::symlink("log", (dir / "link").c_str()), 0);
  EXPECT_FALSE(open_file_named_only_here(here.get(), "link", 0644, created).valid());
  ::mkfifo((dir / "fifo").c_str(), 0644);
  EXPECT_FALSE(open_file_named_only_here(here.get(), "fifo", 0644, created).valid());
}

}  // namespace
}  // namespace bulk_users
