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

// A line another writer (one that skips the run lock) appends at each
// moment of a rewrite: before the last look the rewrite changes nothing;
// from then on until the rewrite ends the line is carried over to the end of
// the new file; a writer that still holds the old file after that writes
// into the backup alone, which Asterisk does not read.
TEST(ReplaceContents, KeepsWhatAnotherWriterAppendsAtEachMoment) {
  enum class moment { before_last_look, before_rename, after_rename, after_the_rewrite };
  enum class writer { holds_the_old_file, opens_the_path };
  const std::string old_text = "[1]\nx = 1\n[2]\ny = 2\n";
  const std::string line = "; written without the lock\n";
  const struct {
    const char* name;
    moment when;
    writer how;
    replace_outcome outcome;
    std::string config, backup;
  } rows[] = {
      {"before the last look, the rewrite stands back", moment::before_last_look,
       writer::opens_the_path, replace_outcome::changed_meanwhile, old_text + line,
       old_text + line},
      {"between the last look and the rename, through the old file", moment::before_rename,
       writer::holds_the_old_file, replace_outcome::replaced, "[1]\nx = 1\n" + line,
       old_text + line},
      {"between the last look and the rename, through the path", moment::before_rename,
       writer::opens_the_path, replace_outcome::replaced, "[1]\nx = 1\n" + line, old_text + line},
      {"after the rename, through the old file", moment::after_rename,
       writer::holds_the_old_file, replace_outcome::replaced, "[1]\nx = 1\n" + line,
       old_text + line},
      {"after the rename, through the path", moment::after_rename, writer::opens_the_path,
       replace_outcome::replaced, "[1]\nx = 1\n" + line, old_text},
      {"after the rewrite, through the old file it still holds", moment::after_the_rewrite,
       writer::holds_the_old_file, replace_outcome::replaced, "[1]\nx = 1\n", old_text + line},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir dir;
    const std::string path = dir / "users_extension.conf";
    write_file(path, old_text);
    config_file config;
    ASSERT_EQ(config.open(path, config_access::write), 0);
    std::string text;
    ASSERT_EQ(config.read_contents(text), 0);
    const int held = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const auto append = [&] {
      const int fd = r.how == writer::holds_the_old_file
                         ? held
                         : ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      if (fd != held) ::close(fd);
    };
    file_faults& faults = test_faults();
    if (r.when == moment::before_last_look) faults.before_last_look = append;
    if (r.when == moment::before_rename) faults.before_rename = append;
    if (r.when == moment::after_rename) faults.after_rename = append;
    const replace_outcome outcome = config.replace_contents("[1]\nx = 1\n");
    faults = file_faults{};
    if (r.when == moment::after_the_rewrite) append();
    ::close(held);
    EXPECT_EQ(outcome, r.outcome);
    EXPECT_EQ(read_file(path), r.config);
    EXPECT_EQ(read_file(path + ".bak"), r.backup);
  }
}

}  // namespace
}  // namespace bulk_users
