#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/file_layer.h"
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

// A file of a directory another account may write is opened only as what
// it is: a regular file with one name, reached through links only where
// no other account could have made them; a FIFO is refused without
// waiting for a writer.
TEST(OpenTrustedFile, OpensOnlyARegularFileWithOneNameReachedThroughTrustedLinks) {
  temp_dir dir;
  ::mkdir((dir / "open").c_str(), 0777);
  ::chmod((dir / "open").c_str(), 0777);
  write_file(dir / "file", "");
  write_file(dir / "open/file", "");
  write_file(dir / "linked", "");
  ASSERT_EQ(::link((dir / "linked").c_str(), (dir / "linked.bak").c_str()), 0);
  ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("open", (dir / "to_open").c_str()), 0);
  ASSERT_EQ(::symlink("../file", (dir / "open/link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ::mkdir((dir / "dir").c_str(), 0700);
  const struct {
    const char* path;
    int error;  // 0: opened
    refusal refused;
    const char* second = nullptr;
  } cases[] = {
      {"file", 0, refusal::none},
      {"link", 0, refusal::none},
      {"to_open/file", 0, refusal::none},  // a trusted link to a directory others may write
      {"open/link", ELOOP, refusal::untrusted_link},
      {"fifo", ELOOP, refusal::not_regular},
      {"dir", ELOOP, refusal::not_regular},
      {"linked", ELOOP, refusal::other_names},
      {"linked", 0, refusal::none, "linked.bak"},
      {"missing", ENOENT, refusal::none},
      {"gone/file", ENOENT, refusal::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    trusted_file found;
    errno = 0;
    EXPECT_EQ(open_trusted_file(dir / c.path, O_RDONLY, found, c.second), c.error == 0 ? 0 : -1);
    EXPECT_EQ(c.error == 0 ? 0 : errno, c.error);
    EXPECT_EQ(found.refused, c.refused);
    EXPECT_EQ(found.fd.valid(), c.error == 0);
  }
  trusted_file through_link;
  ASSERT_EQ(open_trusted_file(dir / "link", O_RDONLY, through_link), 0);
  EXPECT_EQ(through_link.name, "file") << "where the file itself stands";
  trusted_file made;
  ASSERT_EQ(open_trusted_file(dir / "new", O_RDWR | O_CREAT, made), 0);
  EXPECT_TRUE(made.created);
  EXPECT_EQ(mode_of(dir / "new"), 0600u);
  trusted_file again;
  ASSERT_EQ(open_trusted_file(dir / "new", O_RDWR | O_CREAT, again), 0);
  EXPECT_FALSE(again.created);
  // Made by another between the look and the create: the file is looked
  // for again where it stands, and opened.
  test_faults().before_create = [&] { write_file(dir / "raced", "theirs"); };
  trusted_file raced;
  const int opened = open_trusted_file(dir / "raced", O_RDWR | O_CREAT, raced);
  test_faults().before_create = nullptr;
  ASSERT_EQ(opened, 0);
  EXPECT_FALSE(raced.created);
  EXPECT_EQ(raced.name, "raced");
}

// A glob walks no link another account could have made, and orders its
// names as glob(3) does: by brace, then sorted, no hidden name unasked.
TEST(MatchTrustedNames, ExpandsAsGlobDoesThroughTrustedDirectoriesOnly) {
  temp_dir dir;
  ::mkdir((dir / "d").c_str(), 0700);
  ::mkdir((dir / "open").c_str(), 0777);
  ::chmod((dir / "open").c_str(), 0777);
  for (const char* name : {"d/b.conf", "d/a.conf", "d/.h.conf", "d/c.txt", "other.conf"}) {
    write_file(dir / name, "");
  }
  ASSERT_EQ(::symlink("d", (dir / "trusted").c_str()), 0);
  ASSERT_EQ(::symlink("../d", (dir / "open/untrusted").c_str()), 0);
  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"d/*.conf", {"d/a.conf", "d/b.conf"}},
      {"d/{c.txt,*.conf}", {"d/c.txt", "d/a.conf", "d/b.conf"}},
      {"d/.*.conf", {"d/.h.conf"}},
      {"*/a.conf", {"d/a.conf", "trusted/a.conf"}},
      {"trusted/a.*", {"trusted/a.conf"}},
      {"open/untrusted/*.conf", {}},
      {"d/none*", {}},
      {"d/missing.conf", {"d/missing.conf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> expected;
    for (const std::string& name : c.names) expected.push_back(dir / name);
    EXPECT_EQ(match_trusted_names(dir / c.pattern), expected);
  }
}

}  // namespace
}  // namespace bulk_users
