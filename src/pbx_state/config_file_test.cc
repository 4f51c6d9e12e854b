#include "pbx_state/config_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/file_layer.h"
#include "test_support.h"

namespace bulk_users {
namespace {

using testing::read_file;
using testing::temp_dir;
using testing::write_file;

// Lines another writer appends to the old file between the last look and
// the rename reach the new file too, after its text.
TEST(ReplaceContents, CarriesOverWhatAnotherWriterAppendedJustBeforeTheRename) {
  temp_dir dir;
  const std::string path = dir / "users_extension.conf";
  write_file(path, "[1]\nx = 1\n[2]\ny = 2\n");
  config_file config;
  ASSERT_EQ(config.open(path, config_access::write), 0);
  std::string text;
  ASSERT_EQ(config.read_contents(text), 0);
  const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  test_faults().before_rename = [writer] {
    const std::string line = "; written without the lock\n";
    EXPECT_EQ(::write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  };
  const replace_outcome outcome = config.replace_contents("[1]\nx = 1\n");
  test_faults().before_rename = nullptr;
  ::close(writer);
  EXPECT_EQ(outcome, replace_outcome::replaced);
  EXPECT_EQ(read_file(path), "[1]\nx = 1\n; written without the lock\n");
  EXPECT_EQ(config.late_appends(), "; written without the lock\n");
}

}  // namespace
}  // namespace bulk_users
