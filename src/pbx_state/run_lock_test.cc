#include "pbx_state/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <sstream>

#include "test_support.h"

namespace bulk_users {
namespace {

using testing::temp_dir;

constexpr std::chrono::milliseconds SHORT_WAIT{50};

TEST(RunLock, ExclusiveRunsExcludeEachOtherAndSharedOnesDoNot) {
  temp_dir dir;
  const std::string config = dir / "users_extension.conf";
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

TEST(RunLock, AMissingDirectoryIsNamedAsThePathNamesIt) {
  temp_dir dir;
  std::ostringstream messages;
  run_lock lock;
  EXPECT_EQ(
      lock.take(dir / "gone/users_extension.conf", lock_mode::exclusive, SHORT_WAIT, messages), -1);
  EXPECT_EQ(messages.str(),
            "Cannot lock " + (dir / "gone/") + " against other requests, please check it.\n");
}

}  // namespace
}  // namespace bulk_users
