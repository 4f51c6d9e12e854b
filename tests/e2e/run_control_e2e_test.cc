/*
 * Each test sets up a sandbox with settings, configuration and uploads, runs the tool in it and
 * compares what the run leaves behind: exit status, standard output, standard error, run log,
 * configuration and number list. Most tests go through tables, either handing each row to run_case
 * or driving the sandbox themselves where they need a lock, a socket or a console script. Expected
 * texts are mostly compared whole, newlines included, so an extra or missing line fails. Two tests
 * depend on order: the audit test reuses one sandbox for all its rows, and the terminal test takes
 * the run lock before it starts the request.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <thread>

#include "e2e/e2e_case.h"

namespace bulk_users::testing {
namespace {

class RunControlEndToEnd : public end_to_end {};

// These are the closing lines a run writes to its log. Each keeps its newline so that it can be
// joined to other expected lines and compared with the whole log.
const char* const SUCCESS = "Other extensions have been added successfully!\n";
const char* const NOTHING_ADDED = "No extensions have been added, please check it.\n";
const char* const FAILURE = "USERS_CONFIG_FILE is not open,fail!\n";

// The rows are filled by position: name, words, configuration before, uploads, standard output,
// run log, sections appended, status, then optional run options. The std::nullopt in the third row
// stands where the settings file would be given, so that run finds none. A new row must keep this
// order, because several neighbouring fields are strings and a swap would still compile.
TEST_F(RunControlEndToEnd, EveryEndingOfARun) {
  // Configures 100 and 101, which none of the rows below asks for, so no row that uses it fails on
  // a duplicate number.
  const std::string existing = configured_sections(100, 2);
  // Two new numbers show that the final report follows the last append: when only the second fails
  // the run reports failure, and when only the first fails it reports success.
  const std::string two_lines = upload_line("301") + upload_line("302");
  // The two size-limit rows depend on arithmetic. In the first, the limit is the existing file
  // plus the 301 section plus 100 bytes, so 301 fits and 302 does not fit in the 100 bytes left.
  // In the second, room is kept for the 302 section plus 100 bytes; the 200-character secret makes
  // the 301 section too long, and 302 then fits. The second row also shows that a failed append
  // leaves no partial section behind, since only the 302 section may follow the existing text.
  // Longer sections would need these margins checked again.
  const e2e_case cases[] = {
      {"no words: usage after the start-up", {}, existing, {}, USAGE, "", "", 255},
      {"five words: usage", {"1", "2", "3", "4", "5"}, existing, {}, USAGE, "", "", 255},
      {"no settings file: its message and no usage",
       {},
       existing,
       {},
       "",
       "File: USER_CONFIG_GENERAL_FILE is not open ,fail,Exit.\n",
       "",
       255,
       {},
       std::nullopt},
      {"number list cannot be written",
       {"300", "1", "local", "pw"},
       existing,
       {},
       "",
       "File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n",
       "",
       255,
       read_only("/tmp")},
      {"500 configured: refused",
       {"300", "1", "local", "pw"},
       configured_sections(1000, 500),
       {},
       "",
       "PBX have 500 or more than extensions,fail to add extensions in PBX,Please check it.\n",
       "",
       255},
      {"499 configured: one more is added",
       {"300", "1", "local", "pw"},
       configured_sections(1000, 499),
       {},
       "",
       SUCCESS,
       generated_section("300", "local", "pw"),
       0},
      {"mode stopped: no report",
       {"3x", "1", "local"},
       existing,
       {},
       "",
       "Your extension number is not digit, please check it.\n",
       "",
       255},
      {"mode completed without appending: no success",
       {"300", "0", "local"},
       existing,
       {},
       "",
       NOTHING_ADDED,
       "",
       255},
      {"two words: the second is ignored",
       {"up.csv", "ignored"},
       existing,
       {{"up.csv", upload_line("301")}},
       "tmp0=\n",
       SUCCESS,
       upload_section("301"),
       0},
      {"configuration cannot be opened: one line per call, failure report",
       {"up.csv"},
       existing,
       {{"up.csv", two_lines}},
       "tmp0=\ncannot open /etc/asterisk/users_extension.conf file,please check.\n"
       "tmp0=\ncannot open /etc/asterisk/users_extension.conf file,please check.\n",
       FAILURE,
       "",
       255,
       read_only("/etc/asterisk/users_extension.conf")},
      {"the last append fails on the file-size limit: failure report, earlier section kept",
       {"up.csv"},
       existing,
       {{"up.csv", two_lines}},
       "tmp0=\ntmp0=\ncannot write /etc/asterisk/users_extension.conf file,please check.\n",
       FAILURE,
       upload_section("301"),
       255,
       file_size_limit(existing.size() + upload_section("301").size() + 100)},
      {"an earlier append fails, the last succeeds: success report",
       {"up.csv"},
       existing,
       {{"up.csv", upload_line("301", std::string(200, 'p')) + upload_line("302")}},
       "tmp0=\ncannot write /etc/asterisk/users_extension.conf file,please check.\ntmp0=\n",
       SUCCESS,
       upload_section("302"),
       0,
       file_size_limit(existing.size() + upload_section("302").size() + 100)},
  };
  for (const auto& c : cases) run_case(c);
}

TEST_F(RunControlEndToEnd, UnwritableRunLogEndsTheRunBeforeAnythingIsRead) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), configured_sections(100, 2));
  // No words are given, so a run that got further would print the usage text; seeing only the
  // log's message shows that the log is opened first.
  const run_result result = box.run({}, read_only("/www"));
  EXPECT_EQ(result.out, "File: /www/log/bulk_users.log is not open ,fail.\n");
  EXPECT_EQ(result.status, 255);
  // Start-up rebuilds this list from the configuration even for a usage run, as the next test
  // shows, so its absence means that the run stopped before that step.
  EXPECT_FALSE(file_exists(box.tmp("users_number")));
}

TEST_F(RunControlEndToEnd, UsageRunStillEmptiesTheLogAndRebuildsTheNumberList) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), configured_sections(100, 2));
  ::mkdir(box.www("log").c_str(), 0755);
  // Old content goes into both files beforehand; without it, an empty log or a fresh list could
  // not be told from one the run never touched.
  write_file(box.www("log/bulk_users.log"), "old report\n");
  write_file(box.tmp("users_number"), "stale\n");
  EXPECT_EQ(box.run({}).status, 255);
  EXPECT_EQ(box.run_log(), "");
  // The list holds the configured numbers one to a line: two sections from 100 give 100 and 101,
  // and "stale" is gone, so the file is rewritten and not appended to.
  EXPECT_EQ(read_file(box.tmp("users_number")), "100\n101\n");
}

// Whatever keeps a request from adding anything, its last line says so and
// it ends 255, and its check foresees the same.
TEST_F(RunControlEndToEnd, ARequestThatAddsNothingIsNoSuccess) {
  // The first row puts a blank before this line, so the number is read as " 301" and the message
  // quotes it with the blank, as "( 301)". The number is refused as it stands, not trimmed.
  const std::string line = "301,,,,,,,,,,pw" + std::string(22, ',');
  // With 100 and 101 configured, the range 100 with a count of 2 meets an existing number both
  // times. The count "ten" logs no line of its own, so there the closing report is the only thing
  // in the log.
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::string upload;
    std::string out;
    std::string lines;  // what the run log holds before its report
  } cases[] = {
      {"a blank before the number",
       {"up.csv"},
       " " + line + "\n",
       "tmp0=\n",
       "Line   1:Your extension number( 301) is not digit, please check it.\n"},
      {"a range whose numbers all exist",
       {"100", "2", "local"},
       "",
       "",
       "Extension NO.(100) is already existed, please check it.\n"
       "Extension NO.(101) is already existed, please check it.\n"},
      {"a count of ten in letters", {"5", "ten", "local"}, "", "", ""},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> uploads;
    // Only the upload row needs a file in /tmp; the range rows leave the map empty.
    if (!c.upload.empty()) uploads["up.csv"] = c.upload;
    run_case({.name = c.name,
              .words = c.words,
              .config_before = configured_sections(100, 2),
              .uploads = uploads,
              .out = c.out,
              .log = c.lines + NOTHING_ADDED,
              .status = 255});
    // The check is the same request with --check in front, so both runs are judged on identical
    // input.
    std::vector<std::string> check = {"--check"};
    check.insert(check.end(), c.words.begin(), c.words.end());
    // A check prints the refusals on standard output, where the run put them in its log, and ends
    // with a count in place of the report. The "tmp0=" line of the real upload run does not
    // appear.
    run_case({.name = c.name,
              .words = check,
              .config_before = configured_sections(100, 2),
              .uploads = uploads,
              .out = c.lines + "0 extensions would be added.\n",
              .status = 255,
              .changes_nothing = true});
  }
}

// At a terminal the person sees the run log's lines on standard error, and
// is told when the request waits for another; on a pipe, nothing changes.
TEST_F(RunControlEndToEnd, AtATerminalStandardErrorShowsTheRunLog) {
  // The request below is for 99 and a count of 2, that is 99 and 100. Only 100 is configured, so
  // it is refused, 99 is added, and the run still ends in success: "1 added, 1 refused."
  const std::string log =
      "Extension NO.(100) is already existed, please check it.\n" + std::string(SUCCESS);
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "a terminal" : "a pipe");
    run_options options;
    options.stderr_on_terminal = terminal;
    run_case({.name = "a range",
              .words = {"99", "2", "local", "pw"},
              .config_before = configured_sections(100, 1),
              .log = log,
              .appended = generated_section("99", "local", "pw"),
              .options = options,
              .err = terminal ? log + "1 added, 1 refused.\n" : ""});
  }
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  // The lock must be held before the request starts, or the request could finish without ever
  // having to wait.
  held_lock lock(box);
  run_options options;
  options.stderr_on_terminal = true;
  // start returns while the tool is still running, which lets the test watch the terminal and
  // release the lock; a call that waited for the end would leave the lock held by the test itself.
  running_tool tool = box.start({"5", "1", "local", "pw"}, options);
  // The sign itself, not a pause: the request says it waits.
  ASSERT_TRUE(wait_for_terminal_text(tool, "Waiting for another request to finish...\n",
                                     std::chrono::seconds(15)))
      << "the request never said it waits; it showed: " << tool.terminal_read;
  // Released only once the waiting text has been seen, so the outcome does not depend on how fast
  // the request got to the lock.
  lock.release();
  const run_result result = box.finish(tool);
  // The waiting line and the closing count are for the person at the terminal alone: the log
  // checked next holds just the success line between them.
  EXPECT_EQ(result.err, "Waiting for another request to finish...\n" + std::string(SUCCESS) +
                            "1 added, 0 refused.\n");
  EXPECT_EQ(box.run_log(), SUCCESS);
  EXPECT_EQ(result.status, 0);
}

// Numbers a read-only configuration could not take count as refused, at
// a terminal and in the summary, beside the report that says why.
TEST_F(RunControlEndToEnd, NumbersThatCannotBeWrittenCountAsRefused) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  // An empty configuration is readable and holds no numbers, so 5 and 6 can be refused only
  // because the directory is read-only.
  write_file(box.etc("users_extension.conf"), "");
  run_options options = read_only("/etc/asterisk");
  options.stderr_on_terminal = true;
  const run_result result = box.run({"5", "2", "local", "pw"}, options);
  EXPECT_EQ(box.run_log(), "USERS_CONFIG_FILE is not open,fail!\n");
  // Searched for and not compared whole, as the terminal also shows the report.
  EXPECT_NE(result.err.find("0 added, 2 refused.\n"), std::string::npos) << result.err;
  EXPECT_EQ(result.status, 255);
  const run_result summary = box.run({"--summary", "5", "2", "local", "pw"}, read_only("/etc/asterisk"));
  EXPECT_NE(summary.out.find("\"refused\":[{\"line\":0,\"number\":\"5\",\"reason\":\"cannot_write\"},"
                             "{\"line\":0,\"number\":\"6\",\"reason\":\"cannot_write\"}]"),
            std::string::npos)
      << summary.out;
}

// Every request that changes the PBX leaves one line in the system log:
// who asked, the mode and the numbers; one that changes nothing, and a
// check, leave none.
TEST_F(RunControlEndToEnd, EveryChangeLeavesAnAuditLine) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  const std::string socket = box.lib("log.socket");
  // A datagram socket keeps message boundaries, so one recv returns one log entry. It is bound
  // before the first run so that the tool finds it there.
  const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The strict comparison leaves room for the closing zero byte: copy writes none, and the zeroed
  // address supplies it.
  ASSERT_LT(socket.size(), sizeof address.sun_path);
  socket.copy(address.sun_path, socket.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  run_options options;
  options.system_log = socket;
  // Drains what has arrived so far. MSG_DONTWAIT makes recv fail on an empty queue instead of
  // blocking, which ends the loop and gives an empty list for a request that logged nothing. The
  // header up to "]: " is cut off, so the rows hold only the text after it.
  const auto lines = [&] {
    std::vector<std::string> got;
    char message[4096];
    for (ssize_t n; (n = ::recv(listener, message, sizeof message, MSG_DONTWAIT)) > 0;) {
      const std::string text(message, static_cast<std::size_t>(n));
      EXPECT_EQ(text.substr(0, 4), "<85>") << text;
      got.push_back(text.substr(text.find("]: ") + 3));
    }
    return got;
  };
  // The header row names the columns. By the time this is uploaded the first row has added 5, so 7
  // is added and 5 is refused.
  write_file(box.tmp("up.csv"), "#extension,dialrule,secret,fullname\n7,office,S3cret-7,Ann\n5,x,y,z\n");
  write_file(box.tmp("new.csv"), "#extension,secret\n7,N3w-secret-7\n");
  // Copied after system_log is set, so these runs report to the same socket. The SUDO_ variables
  // make the audit line name the account that called sudo, nobody, in place of root.
  run_options sudo = options;
  sudo.environment = {"SUDO_UID=65534", "SUDO_GID=65534"};
  // The rows share one sandbox and must run in this order. The first adds 5 and 6, which makes the
  // second a duplicate; the upload adds 7; --undo takes 7 out again; so --remove finds just 5 and
  // 6 to remove.
  const struct {
    std::vector<std::string> words;
    run_options how;
    std::vector<std::string> lines;
  } rows[] = {
      {{"5", "2", "local", "Secret-5"}, options,
       {"user=root(0) mode=range added=5-6 removed=- replaced=- refused=- undone=no"}},
      {{"5", "1", "local"}, options, {}},  // nothing to add: nothing changed
      {{"--check", "8", "1", "local"}, options, {}},
      {{"up.csv"}, sudo,
       {"user=nobody(65534) mode=upload added=7 removed=- replaced=- refused=5 undone=no"}},
      {{"--undo"}, options,
       {"user=root(0) mode=undo added=- removed=7 replaced=- refused=- undone=yes"}},
      {{"--remove", "5-9"}, options,
       {"user=root(0) mode=remove added=- removed=5-6 replaced=- refused=5-9 undone=no"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.words[0]);
    box.run(r.words, r.how);
    // Reading after every run empties the queue, so a message is counted against the request that
    // sent it.
    const std::vector<std::string> got = lines();
    EXPECT_EQ(got, r.lines);
    for (const std::string& line : got) {
      // These are the secret given on the command line and the secret and full name from the
      // upload; the audit line may carry numbers but none of these.
      for (const char* secret : {"S3cret-7", "Secret-5", "Ann"}) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
      }
    }
  }
  ::close(listener);
}

// --reload asks the running Asterisk, through its console, to read again
// what the change touched; a stand-in at /usr/sbin/asterisk answers as
// Asterisk does and records each argument list.
TEST_F(RunControlEndToEnd, AReloadAsksAsteriskForWhatTheChangeTouched) {
  // The answer for a loaded chan_sip, ending in "1 modules loaded". Rows with this answer expect
  // "sip reload"; the row answering "0 modules loaded" with the derived files in place expects the
  // PJSIP, dialplan, voicemail and manager reloads.
  const std::string loaded =
      "Module                         Description                              Use Count  "
      "Status      Support Level\nchan_sip.so                    Session Initiation Protocol "
      "(SIP)        0          Running     extended\n1 modules loaded\n";
  const std::string success = "Other extensions have been added successfully!\n";
  // A failed reload does not take back the change: the log still starts with the success line, but
  // the status becomes 255. The "no such command" row exits 0, so the tool has to judge the
  // console's text as well as its exit status. The checks still ask which module is loaded, in
  // order to name the right command, but send no reload.
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::string module_show;  // its answer to "module show like chan_sip.so"
    std::string answer;       // its answer to every other command ("hang": none)
    int answer_status;
    bool derived_files;
    std::string calls;
    std::string log;
    int status;
  } rows[] = {
      {"Asterisk 20: chan_sip loaded", {"--reload", "5", "1", "local", "pw"}, loaded, "", 0, false,
       "-rx module show like chan_sip.so\n-rx sip reload\n",
       success + "Asterisk reloaded: sip reload.\n", 0},
      {"Asterisk 22 with the derived files", {"--reload", "5", "1", "local", "pw"},
       "0 modules loaded\n", "", 0, true,
       "-rx module show like chan_sip.so\n-rx module reload res_pjsip.so\n-rx dialplan reload\n"
       "-rx voicemail reload\n-rx manager reload\n",
       success + "Asterisk reloaded: module reload res_pjsip.so.\nAsterisk reloaded: dialplan "
                 "reload.\nAsterisk reloaded: voicemail reload.\nAsterisk reloaded: manager "
                 "reload.\n",
       0},
      {"no such command", {"--reload", "5", "1", "local", "pw"}, loaded,
       "No such command 'sip reload' (type 'core show help sip' for other possible commands)\n", 0,
       false, "-rx module show like chan_sip.so\n-rx sip reload\n",
       success + "Asterisk did not reload sip reload: No such command 'sip reload' (type 'core "
                 "show help sip' for other possible commands), please check it.\n",
       255},
      {"Asterisk not running", {"--reload", "5", "1", "local", "pw"},
       "Unable to connect to remote asterisk (does /var/run/asterisk/asterisk.ctl exist?)\n",
       "Unable to connect to remote asterisk (does /var/run/asterisk/asterisk.ctl exist?)\n", 1,
       false, "-rx module show like chan_sip.so\n-rx sip reload\n",
       success + "Asterisk did not reload sip reload: Unable to connect to remote asterisk (does "
                 "/var/run/asterisk/asterisk.ctl exist?), please check it.\n",
       255},
      {"a console that never answers", {"--reload", "5", "1", "local", "pw"}, loaded, "hang", 0,
       false, "-rx module show like chan_sip.so\n-rx sip reload\n",
       success + "Asterisk did not reload sip reload: it did not answer in 10 seconds, please "
                 "check it.\n",
       255},
      {"nothing changed: nothing asked", {"--reload", "--remove", "77"}, loaded, "", 0, false, "",
       "Extension NO.(77) is not configured, please check it.\n0 extensions have been removed.\n",
       255},
      // A check's row holds what it prints in place of the run log.
      {"a check names what it would ask", {"--check", "--reload", "--remove", "100"}, loaded, "", 0,
       false, "-rx module show like chan_sip.so\n",
       "Would remove extension 100.\n1 extension would be removed.\n"
       "Would ask Asterisk: sip reload.\n",
       0},
      {"an addition's check too", {"--check", "--reload", "5", "1", "local", "pw"}, loaded, "", 0,
       false, "-rx module show like chan_sip.so\n",
       "Would add extension 5.\n1 extension would be added.\nWould ask Asterisk: sip reload.\n",
       0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A new sandbox for each row, because the script appends to its list of calls and would
    // otherwise mix in those of earlier rows.
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.etc("users_extension.conf"), configured_sections(100, 1));
    if (r.derived_files) {
      for (const char* file : {"users_pjsip_wizard.conf", "users_voicemail.conf", "users_manager.conf"})
        write_file(box.etc(file), "");
    }
    write_file(box.lib("module-show"), r.module_show);
    write_file(box.lib("answer"), r.answer);
    const std::string console = box.lib("asterisk");
    // The script compares its second argument with the whole command, so the tool must pass the
    // command as one argument after -rx. The module question is answered first and exits 0
    // whatever the row's status. For "hang" it sleeps 60 seconds, well past the 10 seconds after
    // which the tool reports no answer.
    write_file(console,
               "#!/bin/sh\necho \"$*\" >> /var/lib/calls\n"
               "if [ \"$2\" = \"module show like chan_sip.so\" ]; then cat /var/lib/module-show; "
               "exit 0; fi\n"
               "if [ \"$(cat /var/lib/answer)\" = hang ]; then exec sleep 60; fi\n"
               "cat /var/lib/answer\nexit " + std::to_string(r.answer_status) + "\n");
    ASSERT_EQ(::chmod(console.c_str(), 0755), 0);
    run_options options;
    options.asterisk_console = console;
    const run_result result = box.run(r.words, options);
    // Compares order as well as content: the module question comes before any reload. The row that
    // removes an unconfigured number expects no calls at all.
    EXPECT_EQ(read_file(box.lib("calls")), r.calls);
    EXPECT_EQ(result.status, r.status);
    if (r.words[0] == "--check") {
      EXPECT_EQ(result.out, r.log);
    } else {
      EXPECT_EQ(box.run_log(), r.log);
    }
  }
}

// The administrator is told the cause: an unreadable configuration stops
// every mode at start-up, and an upload word with a "/" is explained at a
// terminal.
TEST_F(RunControlEndToEnd, TheCauseIsSaid) {
  const std::string cannot_read =
      "Cannot read /etc/asterisk/users_extension.conf, please check it.\n";
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"5", "1", "local", "pw"}, std::vector<std::string>{"up.csv"},
        std::vector<std::string>{"--check", "up.csv"}, std::vector<std::string>{"--export"}}) {
    SCOPED_TRACE(words[0]);
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    // A directory stands in the configuration's place because root can read a file whatever its
    // permission bits say, while reading a directory as a file fails for root too.
    ASSERT_EQ(::mkdir(box.etc("users_extension.conf").c_str(), 0755), 0);
    write_file(box.tmp("up.csv"), upload_line("301"));
    const run_result result = box.run(words);
    EXPECT_EQ(result.status, 255);
    // The same message goes where each mode reports: --export uses standard error, --check uses
    // standard output followed by its count, and the two real runs write only to the log.
    if (words[0] == "--export") {
      EXPECT_EQ(result.err, cannot_read);
    } else if (words[0] == "--check") {
      EXPECT_EQ(result.out, cannot_read + "0 extensions would be added.\n");
    } else {
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(box.run_log(), cannot_read);
    }
  }
  run_options terminal;
  terminal.stderr_on_terminal = true;
  // The hint about /tmp shows on the terminal only; the log gets just the refusal. The printed
  // path is the word joined to /tmp/ as typed, not resolved.
  run_case({.name = "an upload word with a slash, at a terminal",
            .words = {"../etc/x"},
            .out = "File: /tmp/../etc/x is not open ,fail.\n",
            .log = "../etc/x is not open,fail!\n",
            .status = 255,
            .options = terminal,
            .err = "../etc/x is not open,fail!\nThe upload must be a file name in /tmp.\n"});
}

// Without root's rights the tool says so and touches nothing; --help and
// --version still answer.
TEST_F(RunControlEndToEnd, OnlyRootMayRunIt) {
  // Only root can start a process as another user, so without root's rights the case cannot be set
  // up and is skipped, not failed.
  if (::geteuid() != 0) GTEST_SKIP() << "another account needs root to be made here";
  run_options nobody;
  nobody.as_user = 65534;
  run_case({.name = "a run as nobody",
            .words = {"5", "1", "local", "pw"},
            .status = 255,
            .options = nobody,
            .err = "Only root may run bulk_users.\n",
            .changes_nothing = true});
  // The version goes to standard output with nothing on standard error, so this request is
  // answered without meeting the refusal above.
  run_case({.name = "--version as nobody",
            .words = {"--version"},
            .out = "bulk_users 1.0.0\n",
            .options = nobody,
            .changes_nothing = true});
}

}  // namespace
}  // namespace bulk_users::testing
