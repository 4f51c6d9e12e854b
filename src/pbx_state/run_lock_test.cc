#include "pbx_state/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "test_support.h"

namespace bulk_users {
namespace {

using testing::temp_dir;
using testing::write_file;

constexpr std::chrono::milliseconds SHORT_WAIT{50};

TEST(RunLock, ExclusiveRunsExcludeEachOtherAndSharedOnesDoNot) {
  temp_dir dir;
  const std::string config = dir / "bulk_users.lock";
  std::ostringstream messages;
  {
    run_lock first;
    ASSERT_EQ(first.take(config, lock_mode::exclusive, SHORT_WAIT, messages), 0);
    run_lock second;
    EXPECT_EQ(second.take(config, lock_mode::shared, SHORT_WAIT, messages), -1);
    EXPECT_EQ(messages.str(), "Another request is adding extensions, please try again later.\n");
  }
  run_lock reader_a, reader_b, writer;
  EXPECT_EQ(reader_a.take(config, lock_mode::shared, SHORT_WAIT, messages), 0);
  EXPECT_EQ(reader_b.take(config, lock_mode::shared, SHORT_WAIT, messages), 0);
  EXPECT_EQ(writer.take(config, lock_mode::exclusive, SHORT_WAIT, messages), -1);
}

// What is not the tool's own regular file, reached without another's
// link, is no lock: the request stops, naming the lock file.
TEST(RunLock, RefusesALockFileItCannotTrust) {
  temp_dir dir;
  ::chmod(dir.path().c_str(), 0755);
  ::mkdir((dir / "open").c_str(), 0777);
  ::chmod((dir / "open").c_str(), 0777);
  ::mkfifo((dir / "fifo").c_str(), 0600);
  write_file(dir / "real", "");
  ASSERT_EQ(::symlink("../real", (dir / "open/link").c_str()), 0);
  ASSERT_EQ(::link((dir / "real").c_str(), (dir / "second").c_str()), 0);
  for (const char* name : {"gone/bulk_users.lock", "fifo", "open/link", "second"}) {
    SCOPED_TRACE(name);
    std::ostringstream messages;
    run_lock lock;
    EXPECT_EQ(lock.take(dir / name, lock_mode::exclusive, SHORT_WAIT, messages), -1);
    EXPECT_EQ(messages.str(),
              "Cannot lock " + (dir / name) + " against other requests, please check it.\n");
  }
}

// A lock file unlinked while its holder holds it excludes no one: the next
// request makes a new one, and a request that locked the old one looks
// again and locks that.
TEST(RunLock, LocksTheFileItsNameStillGives) {
  temp_dir dir;
  const std::string path = dir / "bulk_users.lock";
  std::ostringstream messages;
  run_lock first;
  ASSERT_EQ(first.take(path, lock_mode::exclusive, SHORT_WAIT, messages), 0);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  run_lock second;
  EXPECT_EQ(second.take(path, lock_mode::exclusive, SHORT_WAIT, messages), 0);
  run_lock third;
  EXPECT_EQ(third.take(path, lock_mode::exclusive, SHORT_WAIT, messages), -1);
  EXPECT_EQ(messages.str(), "Another request is adding extensions, please try again later.\n");
}

}  // namespace
}  // namespace bulk_users
