// /etc/asterisk may belong to Asterisk's account or group (0775
// root:asterisk), so that Asterisk and the web page can save there; such an
// account faces the network. Tried as an account in that group would, none
// of what it may plant gives it a lever on the root tool: no file of
// root's is written, cut or shown through it, and no request hangs.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <sstream>
#include <string_view>
#include <set>

#include "e2e/e2e_case.h"
#include "e2e/other_account.h"

namespace bulk_users::testing {
namespace {

class AsteriskAccountEndToEnd : public end_to_end {};

const char* const SUCCESS = "Other extensions have been added successfully!\n";
const char* const CANNOT_READ_CONFIG =
    "Cannot read /etc/asterisk/users_extension.conf, please check it.\n";
const char* const CANNOT_READ_SETTINGS =
    "Cannot read /etc/asterisk/users_general.ini, please check it.\n";
const char* const CANNOT_READ_USERS_CONF =
    "Cannot read /etc/asterisk/users.conf, please check it.\n";
const char* const CHANGED_MEANWHILE =
    "The configuration changed while it was rewritten, nothing was changed, please check it.\n";
constexpr std::chrono::seconds REQUEST_LIMIT{20};

// Root's files the account would reach, where the tool sees them:
// /var/lib/passwd and the root-only /var/lib/shadow.
const char* const PASSWD = "root:x:0:0:root:/root:/bin/bash\n";
const char* const SHADOW = "root:$6$ROOTONLYHASH:19000:0:99999:7:::\n";

// /etc/asterisk as such appliances have it: root's, mode 0775, its group
// the unprivileged account's.
void give_the_directory_to_asterisks_group(const sandbox& box) {
  open_to_other_accounts(box);
  ASSERT_EQ(::chown(box.etc().c_str(), 0, NOBODY), 0);
  ASSERT_EQ(::chmod(box.etc().c_str(), 0775), 0);
  write_file(box.lib("passwd"), PASSWD);
  write_file(box.lib("shadow"), SHADOW);
  ::chmod(box.lib("shadow").c_str(), 0600);
}

// Runs `body` as the unprivileged account, in the group of /etc/asterisk,
// and waits for it; true when it ended well.
bool as_the_account(const std::function<bool()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const gid_t group = NOBODY;
    if (::setgroups(1, &group) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) {
      ::_exit(2);
    }
    ::umask(022);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Replaces `path` by a file of the account's own holding `text`.
bool plant_file(const std::string& path, const std::string& text) {
  const std::string temp = path + ".planted";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool written =
      fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  return written && ::rename(temp.c_str(), path.c_str()) == 0;
}

bool plant_link(const char* target, const std::string& path) {
  ::unlink(path.c_str());
  return ::symlink(target, path.c_str()) == 0;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A link at the configuration's name to a root file is never appended
// through: neither an upload's cell nor a line of a planted settings file
// reaches /etc/passwd.
TEST_F(AsteriskAccountEndToEnd, ALinkAtTheConfigurationsNameIsNeverWrittenThrough) {
  SKIP_WITHOUT_AN_UNPRIVILEGED_ACCOUNT();
  const std::string evil = "evil:x:0:0::/root:/bin/sh";
  struct row {
    const char* name;
    std::vector<std::string> words;
    std::function<bool(const sandbox&)> plant;
  };
  const row rows[] = {
      {"an upload's fullname cell", {"up.csv"}, [](const sandbox&) { return true; }},
      {"a planted settings file",
       {"5", "1", "local", "pw"},
       [&](const sandbox& box) {
         return plant_file(box.etc("users_general.ini"), "type = friend\n" + evil + "\n");
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    sandbox box;
    give_the_directory_to_asterisks_group(box);
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    std::string line = upload_line("5");
    line.replace(line.find(",,,,,,,,,,pw"), 12, ",,,,,,,,," + evil + ",pw");
    write_file(box.tmp("up.csv"), line);
    ASSERT_TRUE(as_the_account([&] {
      return r.plant(box) && plant_link("/var/lib/passwd", box.etc("users_extension.conf"));
    }));
    const run_result result = box.run(r.words);
    EXPECT_EQ(box.run_log(), CANNOT_READ_CONFIG);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(read_file(box.lib("passwd")), PASSWD);
  }
}

// The journal lives where only root can write, names the configuration's
// inode and is used only as root's own: one the account forges in the
// old place, or a configuration it swaps for a copy of the same bytes,
// gives an undo nothing to cut by; the undo counts what it cut.
TEST_F(AsteriskAccountEndToEnd, AnUndoCutsOnlyByRootsOwnJournalOfThisVeryFile) {
  SKIP_WITHOUT_AN_UNPRIVILEGED_ACCOUNT();
  const char* const NO_UNDO = "There is no request to undo.\n";
  const char* const CHANGED =
      "The configuration has changed since the last request, nothing was undone.\n";
  struct row {
    const char* name;
    std::function<void(const sandbox&)> plant;
    const char* log;
  };
  const row rows[] = {
      {"a journal forged beside the configuration, no request made",
       [](const sandbox& box) {
         ::unlink(box.journal().c_str());
         ASSERT_TRUE(as_the_account([&] {
           return plant_file(box.etc(".bulk_users.journal"),
                             "before 0\nafter 1\ndigest 0\nnumber 1\n");
         }));
       },
       NO_UNDO},
      {"that journal, and a link at the configuration's name",
       [](const sandbox& box) {
         ::unlink(box.journal().c_str());
         ASSERT_TRUE(as_the_account([&] {
           return plant_file(box.etc(".bulk_users.journal"),
                             "before 0\nafter 1\ndigest 0\nnumber 1\n") &&
                  plant_link("/var/lib/passwd", box.etc("users_extension.conf"));
         }));
       },
       CANNOT_READ_CONFIG},
      {"the configuration swapped for a copy of its bytes",
       [](const sandbox& box) {
         const std::string bytes = box.config();
         ASSERT_TRUE(
             as_the_account([&] { return plant_file(box.etc("users_extension.conf"), bytes); }));
       },
       NO_UNDO},  // the journal names another file: no request of this one's
      {"a journal others may read",
       [](const sandbox& box) { ::chmod(box.journal().c_str(), 0644); }, NO_UNDO},
      {"a journal whose request was followed by an edit",
       [](const sandbox& box) { write_file(box.etc("users_extension.conf"), box.config() + ";\n"); },
       CHANGED},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    sandbox box;
    give_the_directory_to_asterisks_group(box);
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.etc("users_extension.conf"), configured_sections(100, 2));
    ASSERT_EQ(box.run({"5", "2", "local", "pw"}).status, 0);
    EXPECT_EQ(mode_of(box.lib("bulk-users")), 0700u);
    r.plant(box);
    const std::string before = read_file(box.etc("users_extension.conf"));
    const run_result undo = box.run({"--undo"});
    EXPECT_EQ(box.run_log(), r.log);
    EXPECT_EQ(undo.status, 255);
    EXPECT_EQ(read_file(box.etc("users_extension.conf")), before);
    EXPECT_EQ(read_file(box.lib("passwd")), PASSWD);
  }
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), configured_sections(100, 2));
  ASSERT_EQ(box.run({"5", "3", "local", "pw"}).status, 0);
  EXPECT_EQ(box.run({"--undo"}).status, 0);
  EXPECT_EQ(box.run_log(), "3 extensions have been removed.\n");
  EXPECT_EQ(box.config(), configured_sections(100, 2));
}

// A journal that cannot be written says so, and the request stands: only
// an undo of it is refused.
TEST_F(AsteriskAccountEndToEnd, AJournalThatCannotBeWrittenSaysSo) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.lib("bulk-users"), "");  // no directory can be made there
  const run_result result = box.run({"5", "1", "local", "pw"});
  EXPECT_EQ(box.run_log(),
            std::string("Cannot write /var/lib/bulk-users/journal, please check it.\n") + SUCCESS);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(box.config(), generated_section("5", "local", "pw"));
  EXPECT_EQ(box.run({"--undo"}).status, 255);
  EXPECT_EQ(box.run_log(), "There is no request to undo.\n");
}

// users.conf as the account may write it: an include of a link to a
// root-only file, a glob through a linked directory, a secret typed with
// ":" for "=". The run log, which the web page shows, never quotes a line;
// root's files are never read.
TEST_F(AsteriskAccountEndToEnd, IncludesReachOnlyWhatRootCouldHavePutThere) {
  SKIP_WITHOUT_AN_UNPRIVILEGED_ACCOUNT();
  const std::string head = "[general]\n#include users_extension.conf\n";
  struct row {
    const char* name;
    std::string users_conf;
    std::function<bool(const sandbox&)> plant;
    std::string log;
    int status;
  };
  const row rows[] = {
      {"a link to a root-only file",
       head + "[77]\nhassip = yes\nsecret = s77\n#include secret.conf\n",
       [](const sandbox& box) { return plant_link("/var/lib/shadow", box.etc("secret.conf")); },
       "Cannot read /etc/asterisk/secret.conf, please check it.\n", 255},
      {"a glob through a linked directory",
       head + "[77]\nhassip = yes\nsecret = s77\n#include conf.d/*.conf\n",
       [](const sandbox& box) { return plant_link("/var/lib/private", box.etc("conf.d")); },
       SUCCESS, 0},
      {"a secret typed with a colon", head + "[78]\nhassip = yes\nsecret: Hunter2\n",
       [](const sandbox&) { return true; },
       std::string("Extension NO.(78) is not carried to PJSIP: line 5 of users.conf is not key = "
                   "value.\n") +
           SUCCESS,
       0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    sandbox box;
    give_the_directory_to_asterisks_group(box);
    ::mkdir(box.lib("private").c_str(), 0700);
    write_file(box.lib("private/a.conf"), std::string("[79]\nhassip = yes\nsecret = ") + SHADOW);
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.etc("users_pjsip_wizard.conf"), "");
    ::chmod(box.etc("users_pjsip_wizard.conf").c_str(), 0640);
    ASSERT_TRUE(as_the_account(
        [&] { return plant_file(box.etc("users.conf"), r.users_conf) && r.plant(box); }));
    const run_result result = box.run({"5", "1", "local", "pw"});
    EXPECT_EQ(box.run_log(), r.log);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(read_file(box.etc("users_pjsip_wizard.conf")).find("ROOTONLY"), std::string::npos);
  }
  // The derived file, read by those who read the configuration, keeps
  // what the line says.
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users.conf"), head + "[78]\nhassip = yes\nsecret: Hunter2\n");
  write_file(box.etc("users_pjsip_wizard.conf"), "");
  ASSERT_EQ(box.run({"5", "1", "local", "pw"}).status, 0);
  EXPECT_NE(read_file(box.etc("users_pjsip_wizard.conf"))
                .find("\n; [78] is not carried: the line \"secret: Hunter2\" is not key = value\n"),
            std::string::npos);
}

// A settings file that is no regular file, or too large, stops the
// request at once, holding nothing: the built-in settings (hasmanager =
// yes among them) are no stand-in for the site's.
TEST_F(AsteriskAccountEndToEnd, ASettingsFileThatCannotBeReadStopsTheRequest) {
  SKIP_WITHOUT_AN_UNPRIVILEGED_ACCOUNT();
  const std::function<bool(const std::string&)> plants[] = {
      [](const std::string& path) {
        return ::unlink(path.c_str()) == 0 && ::mkfifo(path.c_str(), 0644) == 0;
      },
      [](const std::string& path) { return plant_link("/dev/zero", path); },
      [](const std::string& path) {
        return ::unlink(path.c_str()) == 0 && ::mkdir(path.c_str(), 0755) == 0;
      },
      [](const std::string& path) { return plant_file(path, std::string(2 << 20, '#') + "\n"); },
  };
  for (const auto& plant : plants) {
    sandbox box;
    give_the_directory_to_asterisks_group(box);
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    const std::string path = box.etc("users_general.ini");
    ASSERT_TRUE(as_the_account([&] { return plant(path); }));
    const run_result result = box.finish(box.start({"5", "1", "local", "pw"}), REQUEST_LIMIT);
    ASSERT_FALSE(result.timed_out) << "a request hung";
    EXPECT_EQ(box.run_log(), CANNOT_READ_SETTINGS);
    EXPECT_EQ(result.status, 255);
    EXPECT_FALSE(file_exists(box.etc("users_extension.conf")));
  }
}

// users.conf that includes itself three times: a request and a remove end
// at the bound of nested includes, naming users.conf, in little memory.
TEST_F(AsteriskAccountEndToEnd, AUsersConfThatIncludesItselfEndsAtTheBound) {
  SKIP_WITHOUT_AN_UNPRIVILEGED_ACCOUNT();
  sandbox box;
  give_the_directory_to_asterisks_group(box);
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), configured_sections(100, 2));
  write_file(box.etc("users_pjsip_wizard.conf"), "");
  ASSERT_TRUE(as_the_account([&] {
    return plant_file(box.etc("users.conf"),
                      "[general]\n#tryinclude users.conf\n#tryinclude users.conf\n"
                      "#tryinclude users.conf\n#include users_extension.conf\n");
  }));
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"5", "1", "local", "pw"}, {"--remove", "100"}}) {
    SCOPED_TRACE(words[0]);
    const run_result result = box.finish(box.start(words), REQUEST_LIMIT);
    ASSERT_FALSE(result.timed_out) << "a request hung";
    EXPECT_EQ(box.run_log(), CANNOT_READ_USERS_CONF);
    EXPECT_EQ(result.status, 255);
    EXPECT_LT(result.peak_rss_kib, 64 * 1024);
  }
  EXPECT_NE(box.config().find("[100]"), std::string::npos) << "nothing removed";
}

// The lock lives where only root can write: the account's unlinking in a
// loop loses none of the appends reported added.
TEST_F(AsteriskAccountEndToEnd, TheLockCannotBeUnlinkedUnderARequest) {
  SKIP_WITHOUT_AN_UNPRIVILEGED_ACCOUNT();
  sandbox box;
  give_the_directory_to_asterisks_group(box);
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  ASSERT_EQ(box.run({"1000", "1", "local", "pw"}).status, 0);  // makes the lock
  const std::string lock = box.lock_file();
  const std::string old_lock = box.etc(".bulk_users.lock");
  const std::string tried = box.tmp("tried");
  const unprivileged_process attacker([&] {
    for (bool said = false;;) {
      const bool refused = ::unlink(lock.c_str()) != 0;
      ::unlink(old_lock.c_str());
      if (refused && !said) said = ::mkdir(tried.c_str(), 0) == 0;
    }
  });
  ASSERT_TRUE(appears(tried));
  constexpr int BATCHES = 6, AT_ONCE = 10;
  int reported = 0;
  for (int batch = 0; batch < BATCHES; ++batch) {
    std::vector<running_tool> runs;
    for (int i = 0; i < AT_ONCE; ++i) {
      runs.push_back(box.start({std::to_string(2000 + batch * AT_ONCE + i), "1", "local", "pw"}));
    }
    for (const running_tool& run : runs) {
      const run_result result = box.finish(run, REQUEST_LIMIT);
      ASSERT_FALSE(result.timed_out);
      reported += result.status == 0;
    }
  }
  EXPECT_EQ(reported, BATCHES * AT_ONCE);
  const std::string config = box.config();
  int present = 0;
  for (int n = 2000; n < 2000 + BATCHES * AT_ONCE; ++n) {
    present += config.find("\n[" + std::to_string(n) + "]\n") != std::string::npos;
  }
  EXPECT_EQ(present, reported) << "appends reported added were lost";
}

// The account's links at the derived mailboxes and logins, and at
// extensions.conf, are refused: no root-only file is written or read.
TEST_F(AsteriskAccountEndToEnd, LinksAtTheDerivedFilesAndTheDialPlanAreRefused) {
  SKIP_WITHOUT_AN_UNPRIVILEGED_ACCOUNT();
  sandbox box;
  give_the_directory_to_asterisks_group(box);  // with the root-only /var/lib/shadow
  write_file(box.lib("dialplan.conf"), "[general]\nuserscontext = ROOTONLY\n");
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_pjsip_wizard.conf"), "");
  ASSERT_TRUE(as_the_account([&] {
    return plant_link("/var/lib/shadow", box.etc("users_voicemail.conf")) &&
           plant_link("/var/lib/shadow", box.etc("users_manager.conf")) &&
           plant_link("/var/lib/dialplan.conf", box.etc("extensions.conf"));
  }));
  const run_result result = box.run({"5", "1", "local", "pw"});
  EXPECT_EQ(box.run_log(),
            "Cannot write /etc/asterisk/users_voicemail.conf, please check it.\n"
            "Cannot write /etc/asterisk/users_manager.conf, please check it.\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(read_file(box.lib("shadow")), SHADOW);
  EXPECT_NE(read_file(box.etc("users_pjsip_wizard.conf")).find("hint_context = default\n"),
            std::string::npos);
  EXPECT_NE(box.config().find("[5]"), std::string::npos) << "the section stands";
}

// A derived file the account made readable to all gets no secret until
// others' bits are gone.
TEST_F(AsteriskAccountEndToEnd, ADerivedFileOthersCouldReadIsMadePrivateFirst) {
  SKIP_WITHOUT_AN_UNPRIVILEGED_ACCOUNT();
  sandbox box;
  give_the_directory_to_asterisks_group(box);
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  const std::string derived = box.etc("users_pjsip_wizard.conf");
  ASSERT_TRUE(as_the_account([&] { return plant_file(derived, ""); }));
  ASSERT_EQ(mode_of(derived), 0644u);
  ASSERT_EQ(box.run({"5", "1", "local", "Secret-5"}).status, 0);
  EXPECT_NE(read_file(derived).find("inbound_auth/password = Secret-5\n"), std::string::npos);
  EXPECT_EQ(mode_of(derived), 0640u);
}

// A writer that skips the lock (an editor, Asterisk's own writer) appends
// lines while removes run: every remove either removed its section or
// changed nothing and said so, and no line is ever torn or written twice.
// Which of the writer's lines a rewrite keeps is shown moment by moment by
// the configuration file's own tests: one written through a descriptor
// held past the end of a rewrite goes to the backup alone.
TEST_F(AsteriskAccountEndToEnd, AWriterThatSkipsTheLockNeverTearsOrDoublesALine) {
  constexpr int REMOVES = 60;
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), configured_sections(100, REMOVES));
  const std::string config = box.etc("users_extension.conf");
  // The writer is a process of its own, forked while this one has no other
  // thread: each request's sandbox is forked from here meanwhile.
  int stop[2], report[2];
  ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::close(stop[1]);
    constexpr int MOST_LINES = 30000;
    int n = 0;
    for (; n < MOST_LINES; ++n) {
      pollfd stopped{stop[0], POLLIN, 0};
      if (::poll(&stopped, 1, 0) > 0) break;  // the test closed its end
      char line[32];
      const int length = std::snprintf(line, sizeof line, "; unlocked %d\n", n);
      const int fd = ::open(config.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      const bool wrote = fd >= 0 && ::write(fd, line, static_cast<std::size_t>(length)) == length;
      if (fd >= 0) ::close(fd);
      if (!wrote) break;
    }
    const bool reported = ::write(report[1], &n, sizeof n) == sizeof n;
    ::_exit(reported ? 0 : 1);
  }
  ::close(stop[0]);
  ::close(report[1]);
  std::vector<bool> gone(REMOVES, false);
  int removed = 0, refused = 0;
  for (int i = 0; i < REMOVES; ++i) {
    const run_result result = box.run({"--remove", std::to_string(100 + i)});
    const std::string log = box.run_log();
    if (result.status == 0) {
      EXPECT_EQ(log, "1 extension has been removed.\n");
      gone[static_cast<std::size_t>(i)] = true;
      ++removed;
    } else {
      EXPECT_EQ(log, CHANGED_MEANWHILE);
      EXPECT_EQ(result.status, 255);
      ++refused;
    }
  }
  ::close(stop[1]);
  int written = 0;
  EXPECT_EQ(::read(report[0], &written, sizeof written), static_cast<ssize_t>(sizeof written));
  ::close(report[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(writer, &status, 0), writer);
  // Each line of the file is a line of a section still configured, or one
  // whole line of the writer's, found once (blank lines aside: where one
  // stays depends on where the writer's lines fell).
  std::string sections;
  for (int i = 0; i < REMOVES; ++i) {
    if (gone[static_cast<std::size_t>(i)]) continue;
    const std::string number = std::to_string(100 + i);
    sections += "[" + number + "]\ntype = friend\nsecret = s" + number + "\n";
  }
  std::string kept_sections;
  std::vector<int> seen(static_cast<std::size_t>(written), 0);
  std::istringstream lines(box.config());
  for (std::string line; std::getline(lines, line);) {
    const std::string_view prefix = "; unlocked ";
    int n = -1;
    const bool numbered = line.compare(0, prefix.size(), prefix) == 0 &&
                          std::from_chars(line.data() + prefix.size(), line.data() + line.size(), n)
                                  .ptr == line.data() + line.size();
    if (numbered && n >= 0 && n < written && line == std::string(prefix) + std::to_string(n)) {
      ++seen[static_cast<std::size_t>(n)];
    } else if (!line.empty()) {
      kept_sections += line + "\n";
    }
  }
  EXPECT_EQ(kept_sections, sections);
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](int times) { return times > 1; }), 0);
  std::printf("%d lines written, %d removes made, %d refused\n", written, removed, refused);
}

// Requests that start together where /www/log or the run log does not
// exist yet all run: each waits for the lock, none finds a half-made log.
TEST_F(AsteriskAccountEndToEnd, RequestsThatStartTogetherAllRun) {
  constexpr int TRIALS = 40, AT_ONCE = 16;
  for (int trial = 0; trial < TRIALS; ++trial) {
    SCOPED_TRACE(trial);
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    if (trial % 2 == 1) ::mkdir(box.www("log").c_str(), 0755);  // the log alone is missing
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    run_options options;
    options.start_gate = gate[0];
    std::vector<running_tool> runs;
    for (int i = 0; i < AT_ONCE; ++i) {
      runs.push_back(box.start({std::to_string(100 + i), "1", "local", "pw"}, options));
    }
    const std::string go(AT_ONCE, 'g');
    EXPECT_EQ(::write(gate[1], go.data(), go.size()), AT_ONCE);
    ::close(gate[0]);
    ::close(gate[1]);
    for (const running_tool& run : runs) {
      const run_result result = box.finish(run, REQUEST_LIMIT);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.status, 0);
    }
    EXPECT_EQ(box.run_log(), SUCCESS);
  }
}

// A [N](+) in another file adds to N: removing N would leave an addition
// to nothing, and Asterisk would drop the whole users.conf. Neither N nor
// an addition whose base lies elsewhere is removed.
TEST_F(AsteriskAccountEndToEnd, AnAdditionHoldsItsSection) {
  const std::string adds_to =
      "Extension NO.(101) cannot be removed: another section adds to it, "
      "please check it.\n0 extensions have been removed.\n";
  const struct {
    const char* name;
    std::string users_conf;
    std::string config;
  } rows[] = {
      {"the addition elsewhere",
       "[general]\n#include users_extension.conf\n[101](+)\nmailbox = 9\n",
       configured_sections(100, 3)},
      {"the base elsewhere", "[general]\n[101]\nsecret = s\n#include users_extension.conf\n",
       "[101](+)\nmailbox = 9\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    sandbox box;
    write_file(box.etc("users.conf"), r.users_conf);
    write_file(box.etc("users_extension.conf"), r.config);
    const run_result result = box.run({"--remove", "101"});
    EXPECT_EQ(box.run_log(), adds_to);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(box.config(), r.config);
  }
}

}  // namespace
}  // namespace bulk_users::testing
