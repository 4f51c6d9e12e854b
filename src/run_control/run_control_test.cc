#include "run_control/run_control.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <sstream>

#include "common/file_layer.h"
#include "run_control/run_log.h"
#include "test_support.h"

namespace bulk_users {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::temp_dir;
using testing::write_file;

class RunBulkUsers : public ::testing::Test {
 protected:
  RunBulkUsers() {
    paths.run_log_file = dir / "www/log/bulk_users.log";
    paths.user_config_general_file = dir / "users_general.ini";
    paths.users_config_file = dir / "users_extension.conf";
    paths.temp_users_number_file = dir / "users_number";
    paths.run_lock_file = dir / "bulk_users.lock";
    paths.journal_file = dir / "lib/journal";
    paths.upload_dir = dir.path() + "/";
    write_file(paths.user_config_general_file, "");
  }
  temp_dir dir;
  run_paths paths;
  request_settings settings;
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(RunBulkUsers, CreatesTheLogDirectoryAndReportsTheRange) {
  EXPECT_EQ(run_bulk_users({"bulk_users", "801", "1", "local", "pw"}, paths, settings, out, err), 0);
  // The built-in settings' hasmanager = yes, with no rights named anywhere.
  EXPECT_EQ(read_file(paths.run_log_file),
            "Extension NO.(801) gets no manager login: neither it nor users.conf's [general] "
            "names read and write rights.\nOther extensions have been added successfully!\n");
  EXPECT_NE(read_file(paths.users_config_file).find("\n[801]\n"), std::string::npos);
  EXPECT_NE(read_file(paths.users_config_file).find("\nhasmanager = no\n"), std::string::npos);
  EXPECT_EQ(out.str(), "");
}

TEST_F(RunBulkUsers, RefusalAtStartUpWritesNoReport) {
  ::unlink(paths.user_config_general_file.c_str());
  EXPECT_EQ(run_bulk_users({"bulk_users", "801", "1", "local"}, paths, settings, out, err), -1);
  EXPECT_EQ(read_file(paths.run_log_file),
            "File: USER_CONFIG_GENERAL_FILE is not open ,fail,Exit.\n");
  EXPECT_FALSE(file_exists(paths.users_config_file));
  EXPECT_FALSE(file_exists(paths.temp_users_number_file));
}

// The rename put the new configuration in place; only its directory entry
// may not be on disk yet. What follows the configuration follows it, and
// the report names the sync that failed.
TEST_F(RunBulkUsers, AFailedDirectorySyncAfterTheRenameIsNamedLast) {
  paths.pjsip_wizard_file = dir / "users_pjsip_wizard.conf";
  write_file(paths.pjsip_wizard_file, "");
  ASSERT_EQ(run_bulk_users({"bulk_users", "801", "2", "local", "pw"}, paths, settings, out, err), 0);
  const std::string wizard = read_file(paths.pjsip_wizard_file);
  test_faults().failing_directory_syncs = 1;  // the configuration's, after its rename
  const int status = run_bulk_users({"bulk_users", "--remove", "802"}, paths, settings, out, err);
  test_faults().failing_directory_syncs = 0;
  EXPECT_EQ(status, -1);
  EXPECT_EQ(read_file(paths.run_log_file),
            "1 extension has been removed.\nCannot sync " + dir.path() + ", please check it.\n");
  EXPECT_EQ(read_file(paths.users_config_file).find("[802]"), std::string::npos);
  EXPECT_EQ(read_file(paths.temp_users_number_file), "801\n");
  EXPECT_NE(read_file(paths.pjsip_wizard_file), wizard) << "the derived file did not follow";
  EXPECT_EQ(read_file(paths.pjsip_wizard_file).find("[802]"), std::string::npos);
}

TEST_F(RunBulkUsers, UsageNamesTheProgramAsInvoked) {
  EXPECT_EQ(run_bulk_users({"./bu"}, paths, settings, out, err), -1);
  EXPECT_NE(out.str().find("Usage 1:./bu  inputfile \nUsage 2 :./bu Extensions-start-number"),
            std::string::npos);
  EXPECT_EQ(read_file(paths.run_log_file), "");
}

TEST_F(RunBulkUsers, AMissingConverterLeavesCrLfLinesToTheReader) {
  paths.converter = dir / "no/dos2unix";
  write_file(dir / "up.csv", "801" + std::string(32, ',') + "\r\n\r\n#c\r\n");
  EXPECT_EQ(run_bulk_users({"bulk_users", "up.csv"}, paths, settings, out, err), 0);
  EXPECT_EQ(out.str(), "tmp0=\r\ntmp0=\r\nLine   3: first char is # or ;\n");
  EXPECT_EQ(read_file(paths.run_log_file), "Other extensions have been added successfully!\n");
  const std::string config = read_file(paths.users_config_file);
  EXPECT_NE(config.find("\npickupgroup  = 1\n"), std::string::npos);
  EXPECT_EQ(config.find('\r'), std::string::npos);
}

// What reaches a terminal shows its control bytes; a pipe gets them as
// they are.
TEST(WriteStandardOutput, EscapesControlBytesForATerminalOnly) {
  const std::string text = "tmp0=\x1b[2J\t\x7f\r\n";
  for (const bool terminal : {true, false}) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    write_standard_output(text, pipe_fds[1], terminal);
    ::close(pipe_fds[1]);
    char buffer[64];
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    ::close(pipe_fds[0]);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0)),
              terminal ? "tmp0=\\x1b[2J\t\\x7f\\x0d\n" : text);
  }
}

// A file at the log's name that this tool did not make is never written:
// its name is given to a new log. The kernel can show a file being
// unlinked with one link left, so the checks of its name alone could pass
// it in that moment; a log the tool made is appended to again.
TEST(OpenRunLog, WritesOnlyALogItMade) {
  temp_dir dir;
  const std::string log = dir / "log/bulk_users.log";
  ASSERT_EQ(::mkdir((dir / "log").c_str(), 0755), 0);
  write_file(log, "keep\n");
  if (::setxattr(log.c_str(), "user.probe", "1", 1, 0) != 0) {
    GTEST_SKIP() << "this filesystem keeps no user attributes: the name's checks alone stand";
  }
  const int other = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);  // that file, whatever its name
  {
    std::optional<fd_streambuf> opened = open_run_log(log, dir / "bulk_users.lock");
    ASSERT_TRUE(opened.has_value());
    std::ostream(&*opened) << "first\n";
  }
  char kept[16] = {};
  EXPECT_EQ(::pread(other, kept, sizeof kept, 0), 5);
  EXPECT_STREQ(kept, "keep\n");
  ::close(other);
  {
    std::optional<fd_streambuf> again = open_run_log(log, dir / "bulk_users.lock");
    ASSERT_TRUE(again.has_value());
    std::ostream(&*again) << "second\n";
  }
  EXPECT_EQ(read_file(log), "first\nsecond\n");
}

}  // namespace
}  // namespace bulk_users
