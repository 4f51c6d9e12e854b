// What the web server's account can plant or race in /tmp and /www, tried
// as that account would: the tool reads and writes only the files it
// checked, never hangs, and the run log's last line is its own result.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "e2e/e2e_case.h"
#include "e2e/other_account.h"

namespace bulk_users::testing {
namespace {

class PlantedFilesEndToEnd : public end_to_end {};

const char* const SUCCESS = "Other extensions have been added successfully!\n";
const char* const TRY_AGAIN = "Another request is adding extensions, please try again later.\n";
constexpr std::chrono::seconds REQUEST_LIMIT{10};

std::string without_lf(const std::string& line) { return line.substr(0, line.size() - 1); }

// A converter that leaves a mark in /tmp and then filters as the real one
// would for an LF file.
std::string marking_converter(const sandbox& box) {
  const std::string path = box.root() + "/marking-converter";
  write_file(path, "#!/bin/sh\n: > /tmp/converter-ran\nexec cat\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

std::string utf16le_with_bom(const std::string& ascii) {
  std::string bytes = "\xff\xfe";
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// Puts a `kind` of file at `path`; a link's target is `victim`.
int plant(const std::string& kind, const std::string& victim, const std::string& path) {
  if (kind == "hard link") return ::link(victim.c_str(), path.c_str());
  if (kind == "symlink") return ::symlink("/etc/asterisk/victim.csv", path.c_str());
  if (kind == "FIFO") return ::mkfifo(path.c_str(), 0666);
  return ::mkdir(path.c_str(), 0777);
}

TEST_F(PlantedFilesEndToEnd, AnUploadThatIsNotOneRegularFileIsRefusedBeforeTheConverterRuns) {
  for (const char* kind : {"hard link", "symlink", "FIFO", "directory"}) {
    for (const bool check : {false, true}) {
      SCOPED_TRACE(std::string(kind) + (check ? ", --check" : ", run"));
      sandbox box;
      write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
      const std::string victim = box.etc("victim.csv");
      write_file(victim, upload_line("301"));
      ::chmod(victim.c_str(), 0600);
      const std::string upload = box.tmp("up.csv");
      ASSERT_EQ(plant(kind, victim, upload), 0);
      const std::vector<std::string> words = check ? std::vector<std::string>{"--check", "up.csv"}
                                                   : std::vector<std::string>{"up.csv"};
      const run_result result = box.run(words, with_converter(marking_converter(box)));
      if (check) {
        EXPECT_EQ(result.out, "up.csv is not open,fail!\n0 extensions would be added.\n");
      } else {
        EXPECT_EQ(result.out, "File: /tmp/up.csv is not open ,fail.\n");
        EXPECT_EQ(box.run_log(), "up.csv is not open,fail!\n");
      }
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, 255);
      EXPECT_FALSE(file_exists(box.tmp("converter-ran")));
      EXPECT_EQ(read_file(victim), upload_line("301"));
      EXPECT_FALSE(file_exists(box.etc("users_extension.conf")));
    }
  }
}

// The converter filters a private copy: the upload stays as the caller
// wrote it, and CR LF and UTF-16 uploads import as they always did.
TEST_F(PlantedFilesEndToEnd, TheUploadIsConvertedIntoAPrivateCopyAndLeftAsItWas) {
  const std::string lines = without_lf(upload_line("301")) + "\r\n" + "\r\n" + "#c\r\n";
  for (const std::string& bytes : {lines, utf16le_with_bom(lines)}) {
    SCOPED_TRACE(bytes.size() == lines.size() ? "CR LF" : "UTF-16 with a BOM");
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.tmp("up.csv"), bytes);
    ::chmod(box.tmp("up.csv").c_str(), 0640);
    const run_result check = box.run({"--check", "up.csv"});
    EXPECT_EQ(check.out, "Would add extension 301.\n1 extension would be added.\n");
    EXPECT_EQ(check.status, 0);
    const run_result run = box.run({"up.csv"});
    EXPECT_EQ(run.out, "tmp0=\ntmp0=\nLine   3: first char is # or ;\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(box.run_log(), SUCCESS);
    EXPECT_EQ(box.config(), upload_section("301"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(box.tmp("up.csv")), bytes);
    struct stat st;
    ASSERT_EQ(::stat(box.tmp("up.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(snapshot(box.tmp()).count("up.csv"), 1u);
    EXPECT_EQ(snapshot(box.tmp()).size(), 2u) << "the upload and the number list alone";
  }
}

// Without a working converter the private copy is the upload as it stands,
// never what a failing converter wrote.
TEST_F(PlantedFilesEndToEnd, AMissingOrFailingConverterLeavesTheUploadAsItStands) {
  for (const char* script :
       {"", "#!/bin/sh\necho 999,,,,,,,,,,pw,,,,,,,,,,,,,,,,,,,,,,\nexit 1\n"}) {
    SCOPED_TRACE(*script ? "failing" : "missing");
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.tmp("up.csv"), upload_line("301"));
    const std::string converter = box.root() + "/converter";
    write_file(converter, script);
    ::chmod(converter.c_str(), *script ? 0755 : 0644);
    const run_result result = box.run({"up.csv"}, with_converter(converter));
    EXPECT_EQ(result.out, "tmp0=\n");
    EXPECT_EQ(box.run_log(), SUCCESS);
    EXPECT_EQ(box.config(), upload_section("301"));
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(PlantedFilesEndToEnd, ALinkedRunLogIsRefusedAndItsTargetKept) {
  for (const bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "hard link" : "symlink");
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    ::mkdir(box.www("log").c_str(), 0755);
    write_file(box.etc("victim"), "keep\n");
    ::chmod(box.etc("victim").c_str(), 0600);
    const std::string log = box.www("log/bulk_users.log");
    ASSERT_EQ(hard ? ::link(box.etc("victim").c_str(), log.c_str())
                   : ::symlink("/etc/asterisk/victim", log.c_str()),
              0);
    const run_result result = box.run({"5", "1", "local", "pw"});
    EXPECT_EQ(result.out, "File: /www/log/bulk_users.log is not open ,fail.\n");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(read_file(box.etc("victim")), "keep\n");
    EXPECT_FALSE(file_exists(box.etc("users_extension.conf")));
  }
}

// The account swaps the upload's name, again and again, with a link to a
// root-only file or with a FIFO while requests run: no request reads the
// file, quotes it or hangs.
TEST_F(PlantedFilesEndToEnd, SwappingTheUploadNameNeverReadsAnotherFileOrHangs) {
  SKIP_WITHOUT_AN_UNPRIVILEGED_ACCOUNT();
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "symlink to a root-only file");
    sandbox box;
    open_to_other_accounts(box);
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.etc("shadow"), "root:$6$ROOTONLYHASH:19000:0:99999:7:::\n");
    ::chmod(box.etc("shadow").c_str(), 0600);
    const std::string tmp = box.tmp();
    const unprivileged_process attacker([&] {
      if (::chdir(tmp.c_str()) != 0) return;
      write_file("up.csv.new", upload_line("301"));
      if (::rename("up.csv.new", "up.csv") != 0) return;
      if (fifo ? ::mkfifo("swap", 0666) != 0 : ::symlink("/etc/asterisk/shadow", "swap") != 0)
        return;
      for (;;) ::renameat2(AT_FDCWD, "up.csv", AT_FDCWD, "swap", RENAME_EXCHANGE);
    });
    ASSERT_TRUE(appears(box.tmp("swap")));
    int imported = 0;
    for (int request = 0; request < 60; ++request) {
      const std::vector<std::string> words = request % 2 == 0
                                                 ? std::vector<std::string>{"up.csv"}
                                                 : std::vector<std::string>{"--check", "up.csv"};
      const run_result result = box.finish(box.start(words), REQUEST_LIMIT);
      ASSERT_FALSE(result.timed_out) << "a request hung";
      const std::string seen = result.out + result.err + box.run_log() + box.config();
      ASSERT_EQ(seen.find("ROOTONLYHASH"), std::string::npos) << seen;
      ASSERT_EQ(seen.find("root:"), std::string::npos) << seen;
      ASSERT_TRUE(result.status == 0 || result.status == 255) << result.status;
      imported += request % 2 == 0 && result.status == 0;
    }
    EXPECT_EQ(read_file(box.etc("shadow")), "root:$6$ROOTONLYHASH:19000:0:99999:7:::\n");
    if (imported > 0) {
      EXPECT_EQ(box.config(), upload_section("301"));
    }
  }
}

// Lines appended to the upload once it has been converted never reach the
// request: the cap is counted and the lines imported from one private copy.
TEST_F(PlantedFilesEndToEnd, AnUploadGrownAfterItsConversionNeverPassesTheCap) {
  SKIP_WITHOUT_AN_UNPRIVILEGED_ACCOUNT();
  std::string full;
  std::string sections;
  for (int n = 1000; n < 1500; ++n) {
    full += upload_line(std::to_string(n));
    sections += upload_section(std::to_string(n));
  }
  std::string more;
  for (int n = 2000; n < 2700; ++n) more += upload_line(std::to_string(n));
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    sandbox box;
    open_to_other_accounts(box);
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.tmp("up.csv"), full);
    ASSERT_EQ(::chown(box.tmp("up.csv").c_str(), NOBODY, NOBODY), 0);
    // Says when the conversion is done; a filter, or in place given a path.
    const std::string converter = box.root() + "/converter";
    write_file(converter, "#!/bin/sh\n[ $# -gt 0 ] || cat\n: > /tmp/converted\n");
    ::chmod(converter.c_str(), 0755);
    const std::string upload = box.tmp("up.csv");
    const std::string converted = box.tmp("converted");
    const unprivileged_process attacker([&] {
      for (int i = 0; i < 5000000 && !file_exists(converted); ++i) {
      }
      const int fd = ::open(upload.c_str(), O_WRONLY | O_APPEND);
      if (::write(fd, more.data(), more.size()) < 0) return;
    });
    const run_result result =
        box.finish(box.start({"up.csv"}, with_converter(converter)), REQUEST_LIMIT);
    ASSERT_EQ(result.status, 0);
    ASSERT_EQ(box.config(), sections);
    EXPECT_EQ(box.run_log(), SUCCESS);
  }
}

// Any account may open the configuration directory and the files it can
// read there; only root can hold the run lock.
TEST_F(PlantedFilesEndToEnd, AnotherAccountsLocksDoNotHoldUpARequest) {
  SKIP_WITHOUT_AN_UNPRIVILEGED_ACCOUNT();
  sandbox box;
  open_to_other_accounts(box);
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  ASSERT_EQ(box.run({"5", "1", "local", "pw"}).status, 0);  // makes the lock file
  const std::string etc = box.etc();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const unprivileged_process holder([&] {
    int held = 0;
    const int dir = ::open(etc.c_str(), O_RDONLY | O_DIRECTORY);
    held += ::flock(dir, LOCK_EX) == 0;
    for (const char* name : {"users_extension.conf", "users_general.ini"}) {
      const int fd = ::open((etc + "/" + name).c_str(), O_RDONLY);
      held += fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    }
    const char count = static_cast<char>('0' + held);
    if (::write(ready[1], &count, 1) != 1) return;
    ::pause();
  });
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  EXPECT_EQ(held, '2') << "the directory and the settings file: the configuration is private "
                          "to root and Asterisk, and the lock file root's";
  const run_result run = box.finish(box.start({"6", "1", "local", "pw"}), REQUEST_LIMIT);
  EXPECT_EQ(box.run_log(), SUCCESS);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(box.run({"--check", "7", "1", "local"}).status, 0);
  EXPECT_EQ(box.run({"--export"}).status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

// A request that waits for one in progress appends its try-again line and
// erases nothing: each request's last line, when it ends, is its own.
TEST_F(PlantedFilesEndToEnd, AWaitingRequestAppendsItsLineAndTheRunInProgressKeepsItsOwn) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), configured_sections(100, 2));
  write_file(box.tmp("up.csv"), upload_line("100") + upload_line("301"));
  // Holds the first request in its conversion, under the run lock, until
  // the second has given up.
  const std::string converter = box.root() + "/held-converter";
  write_file(converter,
             "#!/bin/sh\n: > /tmp/converting\ni=0\n"
             "while [ ! -e /tmp/release ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
             "exec cat\n");
  ::chmod(converter.c_str(), 0755);
  const running_tool first = box.start({"up.csv"}, with_converter(converter));
  ASSERT_TRUE(appears(box.tmp("converting")));
  const run_result second = box.run({"5", "1", "local", "pw"});
  EXPECT_EQ(second.status, 255);
  EXPECT_EQ(box.run_log(), TRY_AGAIN);
  write_file(box.tmp("release"), "");
  const run_result result = box.finish(first);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(box.run_log(),
            std::string(TRY_AGAIN) +
                "Line   1:Extension NO.(100) is already existed, please check it.\n" + SUCCESS);
  EXPECT_EQ(box.config(), configured_sections(100, 2) + upload_section("301"));
}

}  // namespace
}  // namespace bulk_users::testing
