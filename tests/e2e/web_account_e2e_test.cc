// The web server's account holds the request's standard output, owns what
// it uploads and may write /www/log: none of that gives it a lever on the
// root tool, tried as that account would.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "e2e/e2e_case.h"
#include "e2e/other_account.h"

namespace bulk_users::testing {
namespace {

class WebAccountEndToEnd : public end_to_end {};

const char* const SUCCESS = "Other extensions have been added successfully!\n";
const char* const LOG_NOT_OPEN = "File: /www/log/bulk_users.log is not open ,fail.\n";
constexpr std::chrono::seconds REQUEST_LIMIT{20};
constexpr gid_t DAEMON_GROUP = 1;  // "daemon" on every Debian system
constexpr gid_t BIN_GROUP = 2;     // "bin"

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

gid_t group_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

// Lowers fs.protected_hardlinks to the kernel's own default, 0, for the
// test's time, as on an appliance without systemd: any account may then
// link any file of a filesystem it can write into.
class kernel_default_hardlinks {
 public:
  kernel_default_hardlinks() : old_(read_file(SETTING)) { write_file(SETTING, "0\n"); }
  ~kernel_default_hardlinks() {
    if (!old_.empty()) write_file(SETTING, old_);
  }
  kernel_default_hardlinks(const kernel_default_hardlinks&) = delete;
  kernel_default_hardlinks& operator=(const kernel_default_hardlinks&) = delete;
  bool in_force() const { return read_file(SETTING) == "0\n"; }

 private:
  static constexpr const char* SETTING = "/proc/sys/fs/protected_hardlinks";
  std::string old_;
};

// The account links a root-only file at the log's name and removes the
// link again, over and over, while requests run: the file is never opened
// for writing through it.
TEST_F(WebAccountEndToEnd, AFileLinkedInAtTheRunLogsNameIsNeverWritten) {
  SKIP_WITHOUT_AN_UNPRIVILEGED_ACCOUNT();
  const kernel_default_hardlinks hardlinks;
  ASSERT_TRUE(hardlinks.in_force());
  sandbox box;
  open_to_other_accounts(box);
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  ASSERT_EQ(::mkdir(box.www("log").c_str(), 0755), 0);
  ASSERT_EQ(::chown(box.www("log").c_str(), NOBODY, NOBODY), 0);
  const std::string victim = box.root() + "/shadow";
  const std::string shadow = "root:$6$ROOTONLYHASH:19000:0:99999:7:::\n";
  write_file(victim, shadow);
  ::chmod(victim.c_str(), 0600);
  const std::string log = box.www("log/bulk_users.log");
  const std::string linking = box.www("log/linking");
  const unprivileged_process attacker([&] {
    for (bool said = false;;) {
      if (::link(victim.c_str(), log.c_str()) == 0 && !said)
        said = ::mkdir(linking.c_str(), 0) == 0;
      ::unlink(log.c_str());
    }
  });
  ASSERT_TRUE(appears(linking)) << "the account could not link the file";
  int refused = 0;
  for (int request = 0; request < 150; ++request) {
    const run_result result = box.finish(box.start({"5", "1", "local", "pw"}), REQUEST_LIMIT);
    ASSERT_FALSE(result.timed_out);
    ASSERT_TRUE(result.status == 0 || result.status == 255) << result.status;
    refused += result.out == LOG_NOT_OPEN;
    ASSERT_EQ(read_file(victim), shadow) << "request " << request;
  }
  std::printf("%d of 150 requests refused a run log that was not their own\n", refused);
}

// A link on the way to the run log is followed only where only root could
// have made it: the web account's own link, or a link in a directory it
// can write, is refused.
TEST_F(WebAccountEndToEnd, ALinkOnTheRunLogsPathIsFollowedOnlyWhereOnlyRootCouldHaveMadeIt) {
  const struct {
    const char* name;
    const char* target;
    bool account_made_it;  // else root did
    mode_t www_mode;
    bool followed;
  } cases[] = {
      {"the account's link to root's directory", "/etc/asterisk", true, 0755, false},
      {"root's link in a directory the account can write", "real-log", false, 01777, false},
      {"root's link where only root writes", "real-log", false, 0755, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.account_made_it && ::geteuid() != 0) {
      std::printf("skipped '%s': another account's link needs root to be made\n", c.name);
      continue;
    }
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    ASSERT_EQ(::mkdir(box.www("real-log").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(c.target, box.www("log").c_str()), 0);
    if (c.account_made_it) {
      ASSERT_EQ(::lchown(box.www("log").c_str(), NOBODY, NOBODY), 0);
    }
    ::chmod(box.www().c_str(), c.www_mode);
    const auto etc_before = snapshot(box.etc());
    const run_result result = box.run({"5", "1", "local", "pw"});
    EXPECT_EQ(result.out, c.followed ? "" : LOG_NOT_OPEN);
    EXPECT_EQ(result.status, c.followed ? 0 : 255);
    EXPECT_EQ(read_file(box.www("real-log/bulk_users.log")), c.followed ? SUCCESS : "");
    if (!c.followed) {
      EXPECT_EQ(snapshot(box.etc()), etc_before);
    }
  }
  SCOPED_TRACE("/www as root's link in /");
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  run_options options;
  options.www_behind_a_link = true;
  const run_result result = box.run({"5", "1", "local", "pw"}, options);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(box.run_log(), SUCCESS);
}

// What the request prints is written once the run is over: a reader that
// stalls holds up no other request, and one that is gone ends nothing.
TEST_F(WebAccountEndToEnd, StandardOutputNeverHoldsTheRunLock) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  // Each comment line prints a notice: more than a pipe holds.
  write_file(box.tmp("up.csv"), repeat("# a comment line\n", 4000) + upload_line("301"));
  int stalled[2];
  ASSERT_EQ(::pipe2(stalled, O_CLOEXEC), 0);
  run_options options;
  options.stdout_fd = stalled[1];
  const running_tool first = box.start({"up.csv"}, options);
  ::close(stalled[1]);
  ASSERT_TRUE(comes_true_in(
      box.www(), [&] { return box.run_log() == SUCCESS; }, std::chrono::seconds(10)));
  const run_result second = box.finish(box.start({"5", "1", "local", "pw"}), REQUEST_LIMIT);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(box.run_log(), SUCCESS);
  ::close(stalled[0]);  // the reader goes away without reading
  const run_result result = box.finish(first, REQUEST_LIMIT);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(box.config(), upload_section("301") + generated_section("5", "local", "pw"));

  SCOPED_TRACE("a standard output already closed");
  int closed[2];
  ASSERT_EQ(::pipe2(closed, O_CLOEXEC), 0);
  ::close(closed[0]);
  options.stdout_fd = closed[1];
  const run_result late = box.run({"6", "1", "local", "pw"}, options);
  ::close(closed[1]);
  EXPECT_EQ(late.signal, 0);
  EXPECT_EQ(late.status, 0);
  EXPECT_EQ(box.run_log(), SUCCESS);
}

// A configuration the tool creates holds every secret: root's, readable by
// Asterisk's run group alone, whatever the umask; the run log and its
// directory are made as the web page reads them. An existing file keeps
// its own rights.
TEST_F(WebAccountEndToEnd, NewFilesTakeTheirOwnRightsWhateverTheUmask) {
  if (::geteuid() != 0) GTEST_SKIP() << "groups other than one's own need root to be given";
  const struct {
    const char* name;
    const char* asterisk_conf;  // null: none
    bool existing;
    gid_t group;
    mode_t mode;
  } cases[] = {
      {"Asterisk's rungroup",
       "[directories](!)\nastetcdir => /etc/asterisk\n[options]\n"
       "runuser = asterisk\nrungroup = daemon ; its group\n",
       false, DAEMON_GROUP, 0640},
      {"the directory's group, without asterisk.conf", nullptr, false, BIN_GROUP, 0640},
      {"an unknown rungroup: the directory's group", "[options]\nrungroup = no-such-group\n", false,
       BIN_GROUP, 0640},
      // It keeps its owner, group and their bits; others lose theirs.
      {"an existing configuration others could read", nullptr, true, 0, 0660},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    ASSERT_EQ(::chown(box.etc().c_str(), 0, BIN_GROUP), 0);
    if (c.asterisk_conf) write_file(box.etc("asterisk.conf"), c.asterisk_conf);
    if (c.existing) {
      write_file(box.etc("users_extension.conf"), "");
      ::chmod(box.etc("users_extension.conf").c_str(), 0664);
    }
    run_options options;
    options.umask = 0;
    ASSERT_EQ(box.run({"5", "3", "local", "pw"}, options).status, 0);
    EXPECT_EQ(mode_of(box.etc("users_extension.conf")), c.mode);
    EXPECT_EQ(group_of(box.etc("users_extension.conf")), c.group);
    EXPECT_EQ(mode_of(box.www("log")), 0755u);
    EXPECT_EQ(mode_of(box.www("log/bulk_users.log")), 0644u);
  }
}

// Secrets stay with root: a configuration (and its backup) others could
// read loses their rights before a secret is written into it, keeping its
// owner, group and their bits; a lock others could open becomes root's
// alone; a journal's directory another account could write is not used.
TEST_F(WebAccountEndToEnd, CredentialsStayWithRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "another account's directory needs root to be made";
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), "");
  ::chmod(box.etc("users_extension.conf").c_str(), 0664);  // as `touch` under umask 002 makes it
  write_file(box.lock_file(), "");
  ::chmod(box.lock_file().c_str(), 0644);
  ASSERT_EQ(box.run({"5", "2", "local", "pw"}).status, 0);
  EXPECT_EQ(mode_of(box.etc("users_extension.conf")), 0660u);
  EXPECT_EQ(mode_of(box.lock_file()), 0600u);

  // A backup others could read, from before this rule: a replace closes
  // both.
  ASSERT_EQ(::chmod(box.etc("users_extension.conf").c_str(), 0644), 0);
  write_file(box.tmp("up.csv"), "#extension,secret\n5,New-5\n");
  ASSERT_EQ(box.run({"--replace", "up.csv"}).status, 0);
  EXPECT_EQ(mode_of(box.etc("users_extension.conf")), 0640u);
  EXPECT_EQ(mode_of(box.etc("users_extension.conf.bak")), 0640u);
  ASSERT_EQ(::chmod(box.etc("users_extension.conf.bak").c_str(), 0644), 0);
  ASSERT_EQ(box.run({"7", "1", "local", "pw"}).status, 0);
  EXPECT_EQ(mode_of(box.etc("users_extension.conf.bak")), 0640u);

  const std::string journal_dir = box.lib("bulk-users");
  std::filesystem::remove_all(journal_dir);
  ASSERT_EQ(::mkdir(journal_dir.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(journal_dir.c_str(), 0777), 0);
  ASSERT_EQ(::chown(journal_dir.c_str(), 65534, 65534), 0);
  const std::string cannot_write = "Cannot write /var/lib/bulk-users/journal, please check it.\n";
  EXPECT_EQ(box.run({"9", "1", "local", "pw"}).status, 0);
  EXPECT_EQ(box.run_log(), cannot_write + SUCCESS);
  EXPECT_FALSE(file_exists(journal_dir + "/journal"));
  EXPECT_EQ(box.run({"--undo"}).status, 255);
  EXPECT_EQ(box.run_log(), cannot_write);
  EXPECT_NE(box.config().find("\n[9]\n"), std::string::npos);
}

const std::string SUDO_FROM_NOBODY[] = {"SUDO_UID=65534", "SUDO_GID=65534"};

run_options as_sudo_from_nobody() {
  run_options options;
  options.environment = {SUDO_FROM_NOBODY[0], SUDO_FROM_NOBODY[1]};
  return options;
}

// Root running the tool for another account reads the upload with that
// account's rights: a root-only file named as the upload is not read.
TEST_F(WebAccountEndToEnd, TheUploadIsReadWithTheRequestersRights) {
  const std::string secret_file = "db_password=hunter2\n";
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.tmp("root-secret.env"), secret_file);
  ::chmod(box.tmp("root-secret.env").c_str(), 0600);
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "--check" : "a run");
    const std::vector<std::string> words =
        check ? std::vector<std::string>{"--check", "root-secret.env"}
              : std::vector<std::string>{"root-secret.env"};
    const run_result result = box.run(words, as_sudo_from_nobody());
    EXPECT_EQ(result.out, check
                              ? "root-secret.env is not open,fail!\n0 extensions would be added.\n"
                              : "File: /tmp/root-secret.env is not open ,fail.\n");
    if (!check) {
      EXPECT_EQ(box.run_log(), "root-secret.env is not open,fail!\n");
    }
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ((result.out + box.run_log()).find("hunter2"), std::string::npos);
  }
  if (::geteuid() != 0) {
    std::printf("skipped the readable upload: another account's rights need root here\n");
    return;
  }
  write_file(box.tmp("up.csv"), upload_line("301"));
  const run_result run = box.run({"up.csv"}, as_sudo_from_nobody());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(box.run_log(), SUCCESS);
  EXPECT_EQ(box.config(), upload_section("301"));
}

// The size is checked on the descriptor before anything is copied: a
// sparse file of 100 GB takes no space in /tmp.
TEST_F(WebAccountEndToEnd, AnUploadLargerThan64MiBIsRefusedBeforeItIsCopied) {
  for (const long long size : {64LL * 1024 * 1024 + 1, 100LL * 1000 * 1000 * 1000}) {
    SCOPED_TRACE(size);
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.tmp("big.csv"), upload_line("301"));
    ASSERT_EQ(::truncate(box.tmp("big.csv").c_str(), size), 0);
    const run_result result = box.run({"big.csv"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(box.run_log(), "big.csv is larger than 64 MiB, please check it.\n");
    EXPECT_EQ(result.status, 255);
    EXPECT_FALSE(file_exists(box.etc("users_extension.conf")));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(box.tmp()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.csv", "users_number"}));
  }
}

// Upload bytes that a terminal takes as commands (OSC 52 sets the
// clipboard, CSI 2J clears the screen) are shown escaped there, and kept as
// they are in the run log and on a pipe.
TEST_F(WebAccountEndToEnd, ControlBytesAreShownEscapedOnATerminalOnly) {
  const std::string number = "\x1b]52;c;aGk=\x07";
  const std::string line = number + ",,,,,,,,,,pw" + std::string(22, ',') + "\x1b[2J\x7f\n";
  const std::string log = "Line   1:Your extension number(" + number +
                          ") is not digit, please check it.\n"
                          "No extensions have been added, please check it.\n";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "standard error on a terminal" : "pipes");
    run_options options;
    options.stderr_on_terminal = terminal;
    run_case({.name = "escape sequences in an upload",
              .words = {"up.csv"},
              .uploads = {{"up.csv", line}},
              .out = "tmp0=\x1b[2J\x7f\n",
              .log = log,
              .status = 255,
              .options = options,
              .err = terminal ? "Line   1:Your extension number(\\x1b]52;c;aGk=\\x07) is not "
                                "digit, please check it.\n"
                                "No extensions have been added, please check it.\n"
                                "0 added, 1 refused.\n"
                              : ""});
  }
}

// Only root itself may see every secret: not an account that root runs
// the tool for.
TEST_F(WebAccountEndToEnd, TheExportsAreForRootItselfAlone) {
  for (const char* option : {"--export", "--export-pjsip"}) {
    run_case({.name = option,
              .words = {option},
              .config_before = configured_sections(100, 2),
              .status = 255,
              .options = as_sudo_from_nobody(),
              .err = "Only root may export the extensions and their secrets.\n",
              .changes_nothing = true});
  }
}

}  // namespace
}  // namespace bulk_users::testing
