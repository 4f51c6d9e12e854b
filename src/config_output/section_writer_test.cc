/*
 * Checks the exact bytes of a section in both forms, then what section_writer leaves in a real
 * file when appends succeed, fail, compete or are torn. Expected sections are spelled out as
 * literals first; the file tests then build on the number-only section or on format_full_section.
 * Failures that would harm the test process, such as a file-size limit or an exit without closing,
 * happen in forked children, and the parent judges the file they leave. The last tests hold the
 * column table against the upload template and the manual, since records are filled by column
 * index.
 */
#include "config_output/section_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "common/constants.h"
#include "common/unique_fd.h"
#include "config_output/section_format.h"
#include "config_output/upload_columns.h"
#include "pbx_state/run_lock.h"
#include "pbx_state/torn_section.h"
#include "test_support.h"

namespace bulk_users {
namespace {

using testing::read_file;
using testing::temp_dir;
using testing::write_file;

// Splits at every comma with no quoting, so a line must hold all EXTENSION_FIELDS fields. The last
// field finds no comma: the length is then huge, substr stops at the line's end, and `start` wraps
// to 0. A shorter line would therefore be read again from its beginning.
extension_record record_of(const std::string& line) {
  extension_record record;
  std::size_t start = 0;
  for (int k = 0; k < EXTENSION_FIELDS; ++k) {
    std::size_t comma = line.find(',', start);
    record[k] = line.substr(start, comma - start);
    start = comma + 1;
  }
  return record;
}

// Ends in a comma, so the 33rd field, pickupgroup, is empty. Qualify, nat and videosupport are
// empty too, which makes the line cover defaults as well as given values.
const char* const WORKED_EXAMPLE_LINE =
    "201,yes,201,friend,,yes,2,dynamic,office,Front Desk,,yes,,,no,yes,no,,no,,rfc2833,no,yes,,"
    "udp,no,no,all,ulaw;alaw;g729,0.0.0.0/0.0.0.0,10.0.0.0/255.0.0.0,1;3,";

// The two group columns come last in the upload but stand before the context here, with two spaces
// before "=". "1;3" becomes "1,3", the empty pickupgroup becomes 1, and "office" gets its DLPN_
// prefix.
const char* const WORKED_EXAMPLE_SECTION =
    "\n\n[201]\ncid_number = 201\ntransfer = yes\nmailbox = 201\ntype = friend\nqualify = yes\n"
    "hasdirectory = yes\ncall-limit = 2\nhost = dynamic\ncallgroup  = 1,3\npickupgroup  = 1\n"
    "context = DLPN_office\nfullname = Front Desk\nsecret = \nhasvoicemail = yes\nvmsecret = \n"
    "email = \ndelete = no\nhassip = yes\nhasiax = no\ndahdichan = \nhasmanager = no\nnat = yes\n"
    "dtmfmode = rfc2833\nhasagent = no\ncallwaiting = yes\nvideosupport = no\ntransport = udp\n"
    "encryption = no\nsrtpcapable = no\ndisallow = all\nallow = ulaw,alaw,g729\n"
    "deny = 0.0.0.0/0.0.0.0\npermit = 10.0.0.0/255.0.0.0\n";

// The section of a record whose only field is the number 300.
const char* const NUMBER_ONLY_SECTION =
    "\n\n[300]\ncid_number = 300\ntransfer = \nmailbox = \ntype = \nqualify = yes\n"
    "hasdirectory = \ncall-limit = \nhost = \ncallgroup  = 1\npickupgroup  = 1\ncontext = DLPN_\n"
    "fullname = \nsecret = \nhasvoicemail = \nvmsecret = \nemail = \ndelete = \nhassip = \n"
    "hasiax = \ndahdichan = \nhasmanager = \nnat = yes\ndtmfmode = \nhasagent = \n"
    "callwaiting = \nvideosupport = no\ntransport = \nencryption = \nsrtpcapable = no\n"
    "disallow = \nallow = \n";

extension_record number_only(const std::string& number) {
  extension_record record;
  record[FIELD_NUMBER] = number;
  return record;
}

TEST(FullSection, WorkedExampleGivesItsExactSection) {
  EXPECT_EQ(format_full_section(record_of(WORKED_EXAMPLE_LINE)), WORKED_EXAMPLE_SECTION);
}

TEST(FullSection, NumberOnlyRecordGetsTheDefaultsAndNoAccessLines) {
  EXPECT_EQ(format_full_section(number_only("300")), NUMBER_ONLY_SECTION);
}

// The deny value alone decides whether the pair is written: a permit without it leaves no line,
// and a deny with an empty permit still writes both. The pair follows the allow line, so each
// expected text is the number-only section plus a tail.
TEST(FullSection, DenyAndPermitArePairedOnDeny) {
  struct access_case {
    const char* deny;
    const char* permit;
    const char* tail;  // what follows the allow line
  };
  const access_case cases[] = {
      {"", "10.0.0.0/8", ""},
      {"0.0.0.0/0", "", "deny = 0.0.0.0/0\npermit = \n"},
      {"0.0.0.0/0", "10.0.0.0/8", "deny = 0.0.0.0/0\npermit = 10.0.0.0/8\n"},
  };
  for (const auto& c : cases) {
    extension_record record = number_only("300");
    record[FIELD_DENY] = c.deny;
    record[FIELD_PERMIT] = c.permit;
    EXPECT_EQ(format_full_section(record), std::string(NUMBER_ONLY_SECTION) + c.tail)
        << "deny '" << c.deny << "' permit '" << c.permit << "'";
  }
}

TEST(FullSection, SemicolonsBecomeCommasInListsAndAreEscapedElsewhere) {
  extension_record record = number_only("300");
  // Indexes follow the upload's columns: 31 callgroup, 32 pickupgroup, 28 allow, 10 secret, 9
  // fullname.
  record[31] = "1;2;3";
  // Two separators and no items: the field is not empty, so the default 1 is not used, and both
  // become commas.
  record[32] = ";;";
  record[28] = "ulaw;alaw";
  record[10] = "pa;ss";
  // Unescaped, ";--" would open a block comment in Asterisk and hide what follows, later sections
  // included.
  record[9] = "Desk ;-- hidden";
  const std::string section = format_full_section(record);
  EXPECT_NE(section.find("\ncallgroup  = 1,2,3\n"), std::string::npos);
  EXPECT_NE(section.find("\npickupgroup  = ,,\n"), std::string::npos);
  EXPECT_NE(section.find("\nallow = ulaw,alaw\n"), std::string::npos);
  EXPECT_NE(section.find("\nsecret = pa\\;ss\n"), std::string::npos);
  EXPECT_NE(section.find("\nfullname = Desk \\;-- hidden\n"), std::string::npos);
}

TEST(FullSection, LongValuesAreWrittenWhole) {
  extension_record record = number_only("300");
  record[9] = std::string(255, 'x');
  // The LF on each side of the value shows that it was neither cut nor split.
  EXPECT_NE(format_full_section(record).find("\nfullname = " + std::string(255, 'x') + "\n"),
            std::string::npos);
}

// Loads an empty settings file, so each line of a template section comes from the built-in values.
settings_template default_settings() {
  temp_dir dir;
  write_file(dir / "users_general.ini", "");
  settings_template tpl;
  std::ostringstream log;
  // EXPECT rather than ASSERT, which returns without a value and so does not compile in a function
  // that returns one.
  EXPECT_EQ(load_settings_template(dir / "users_general.ini", tpl, log), 0);
  return tpl;
}

// Sets the fields whose values the expected template sections take from the record: number,
// mailbox, dial rule and secret.
extension_record generated(const std::string& number, const std::string& rule,
                           const std::string& secret) {
  extension_record record;
  record[FIELD_NUMBER] = number;
  record[FIELD_MAILBOX] = number;
  record[FIELD_DIAL_RULE] = rule;
  record[FIELD_SECRET] = secret;
  return record;
}

// Unlike the full form, a section from the defaults has no transfer, deny or permit line, and its
// fullname is the number.
TEST(TemplateSection, BuiltInDefaultsGiveTheirExactSection) {
  EXPECT_EQ(format_template_section(generated("801", "local", "Xy7"), default_settings()),
            "\n\n[801]\ncid_number = 801\nmailbox = 801\ntype = peer\nqualify = yes\n"
            "hasdirectory = yes\ncall-limit = 10\nhost = dynamic\ncallgroup  = 1\n"
            "pickupgroup  = 1\ncontext = DLPN_local\nfullname = 801\nsecret = Xy7\n"
            "hasvoicemail = yes\nvmsecret = " +
                std::string(DEFAULT_VMSECRET) +
                "\nemail = \ndelete = no\nhassip = yes\n"
                "hasiax = no\ndahdichan = \nhasmanager = yes\nnat = yes\ndtmfmode = rfc2833\n"
                "hasagent = no\ncallwaiting = yes\nvideosupport = no\ntransport = udp\n"
                "encryption = no\nsrtpcapable = no\ndisallow = all\nallow = alaw,ulaw,g729\n");
}

// Settings such as transfer and type replace the section's line with their own spelling and
// spacing, in that line's place. Qualify, callgroup, email and dahdichan are fixed, so the values
// the file gives them do not appear.
TEST(TemplateSection, SettingsLinesAreCopiedAsStoredAndFixedLinesStay) {
  temp_dir dir;
  // 8 + 246 + 1 = 255 bytes with the LF. It has no "=", yet takes the place of the hasagent line
  // whole, as "hostname" takes that of host.
  const std::string long_line = "hasagent" + std::string(246, '!') + "\n";
  write_file(dir / "users_general.ini",
             "transfer=no\nTYPE=friend\nhostname = pbx\nqualify = no\ncallgroup = 7\n"
             "email = a@b\ndahdichan = 3\n" +
                 long_line);
  settings_template tpl;
  std::ostringstream log;
  ASSERT_EQ(load_settings_template(dir / "users_general.ini", tpl, log), 0);
  extension_record record = generated("802", "r;1", "p;w");
  // Transfer, type, fullname, email, deny and permit of the record must not reach the template
  // form; "ignored" would show in the section if one did.
  for (int k : {1, 3, 9, 13, 29, 30}) record[k] = "ignored";
  EXPECT_EQ(format_template_section(record, tpl),
            "\n\n[802]\ncid_number = 802\ntransfer=no\nmailbox = 802\nTYPE=friend\nqualify = yes\n"
            "hasdirectory = yes\ncall-limit = 10\nhostname = pbx\ncallgroup  = 1\n"
            "pickupgroup  = 1\ncontext = DLPN_r\\;1\nfullname = 802\nsecret = p\\;w\n"
            "hasvoicemail = yes\nvmsecret = " +
                std::string(DEFAULT_VMSECRET) +
                "\nemail = \ndelete = no\nhassip = yes\n"
                "hasiax = no\ndahdichan = \nhasmanager = yes\nnat = yes\ndtmfmode = rfc2833\n" +
                long_line +
                "callwaiting = yes\nvideosupport = no\ntransport = udp\n"
                "encryption = no\nsrtpcapable = no\ndisallow = all\nallow = alaw,ulaw,g729\n");
}

// The configuration as a run opens it.
config_file opened(const std::string& path) {
  config_file file;
  // Opening succeeds for a missing file too, even in a missing directory; that failure shows at
  // the first append.
  EXPECT_EQ(file.open(path, config_access::write), 0);
  return file;
}

// Members are built in the order they stand and destroyed in reverse. The writer holds references
// to `file`, `tpl` and `out`, so it must stay last: its destructor then runs while they still
// exist.
class AppendSection : public ::testing::Test {
 protected:
  temp_dir dir;
  std::string config = dir / "users_extension.conf";
  settings_template tpl = default_settings();
  std::ostringstream out;
  config_file file = opened(config);
  section_writer writer{file, tpl, out};
};

TEST_F(AppendSection, CreatesAMissingFileAndAppendsInCallOrder) {
  ASSERT_EQ(writer.append_extension_section(number_only("300"), section_form::full), 0);
  ASSERT_EQ(writer.append_extension_section(number_only("301"), section_form::full), 0);
  // Read before the flush: each append has already reached the file through write(), and the flush
  // adds syncing and closing.
  EXPECT_EQ(read_file(config),
            format_full_section(number_only("300")) + format_full_section(number_only("301")));
  EXPECT_EQ(writer.flush_appended_sections(), 0);
  EXPECT_EQ(writer.last_result(), 0);
  EXPECT_EQ(out.str(), "");
}

TEST_F(AppendSection, KeepsWhatTheFileHeldAndAppendsAfterAnUnfinishedLastLine) {
  // Written after the fixture opened its config_file but before the first append, which is when
  // the writer opens its descriptor and takes the file's size.
  write_file(config, "[100]\nsecret = x");
  ASSERT_EQ(writer.append_extension_section(number_only("300"), section_form::full), 0);
  // The section's own two leading LFs do the separating: the first ends "secret = x", the second
  // leaves one empty line.
  EXPECT_EQ(read_file(config), "[100]\nsecret = x" + std::string(NUMBER_ONLY_SECTION));
}

TEST_F(AppendSection, OpenFailurePrintsOnStdoutAndTheNextCallTriesAgain) {
  config_file elsewhere = opened(dir / "no/such/dir.conf");
  section_writer missing_dir(elsewhere, tpl, out);
  EXPECT_EQ(missing_dir.append_extension_section(number_only("300"), section_form::full), -1);
  EXPECT_EQ(missing_dir.last_result(), -1);
  EXPECT_EQ(out.str(), "cannot open " + (dir / "no/such/dir.conf") + " file,please check.\n");
  // Nothing was opened, so there is nothing to flush, and the earlier failure is not reported
  // again.
  EXPECT_EQ(missing_dir.flush_appended_sections(), 0);

  ASSERT_EQ(writer.append_extension_section(number_only("300"), section_form::full), 0);
  EXPECT_EQ(writer.last_result(), 0);
}

// Runs one append in a child whose file-size limit stops the write part way.
int append_under_size_limit(const std::string& config, rlim_t limit, std::string& printed) {
  // Returns the child's exit status, 0 for an append that succeeded and 1 for one that failed, or
  // -2 without a pipe and -3 if the child did not exit normally. A child is used because the limit
  // holds for the whole process.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -2;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write at the limit fails with an error instead of killing the child.
    // Soft and hard limit are both lowered, which an unprivileged process cannot take back.
    rlimit fsize{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &fsize);
    settings_template tpl;
    std::ostringstream out;
    config_file file = opened(config);
    section_writer writer(file, tpl, out);
    int result = writer.append_extension_section(number_only("300"), section_form::full);
    // The child's stream is a copy in its own memory, so the text goes back through the pipe.
    // _exit then skips destructors, which leaves the fixture's directory to the parent.
    const std::string text = out.str();
    (void)!::write(pipe_fds[1], text.data(), text.size());
    ::_exit(result == 0 ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  char buffer[512];
  ssize_t n;
  // Ends when no write end is open any more, so the parent must have closed its own before this
  // loop or it would wait forever.
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    printed.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

TEST_F(AppendSection, WriteCutShortByTheFileSizeLimitLeavesTheFileAsItWas) {
  const std::string before = "[100]\nsecret = x\n";
  write_file(config, before);
  std::string printed;
  // The file holds 17 bytes, so the limit is 57 and a 404-byte section cannot fit. A write gets at
  // most 40 bytes in, and the writer must cut those off again.
  EXPECT_EQ(append_under_size_limit(config, before.size() + 40, printed), 1);
  EXPECT_EQ(read_file(config), before);
  EXPECT_EQ(printed, "cannot write " + config + " file,please check.\n");
}

TEST_F(AppendSection, WriteRefusedAtTheFileSizeLimitLeavesTheFileAsItWas) {
  const std::string before = "[100]\nsecret = x\n";
  write_file(config, before);
  std::string printed;
  // The limit is the file's present size, so not one byte can be added and there is nothing to
  // cut.
  EXPECT_EQ(append_under_size_limit(config, before.size(), printed), 1);
  EXPECT_EQ(read_file(config), before);
  EXPECT_EQ(printed, "cannot write " + config + " file,please check.\n");
}

// Four processes append 200 sections each, each holding the lock for its whole run. The sections
// are then rebuilt from their numbers, so a lost, mixed or cut one shows.
TEST_F(AppendSection, RunsUnderTheRunLockNeverInterleave) {
  constexpr int RUNS = 4;
  constexpr int SECTIONS = 200;
  std::vector<pid_t> runs;
  for (int run = 0; run < RUNS; ++run) {
    pid_t pid = ::fork();
    if (pid == 0) {
      std::ostringstream run_out;
      run_lock lock;
      // Taken before the file is opened, because the writer learns the file's end once and then
      // counts on nobody else appending.
      if (lock.take(config + ".lock", lock_mode::exclusive, RUN_LOCK_WAIT, run_out) != 0)
        ::_exit(2);
      config_file run_file = opened(config);
      section_writer run_writer(run_file, tpl, run_out);
      extension_record record = number_only("");
      // The letter marks the run, so bytes of two runs in one section would not match.
      record[9] = std::string(200, static_cast<char>('a' + run));  // a long fullname
      int failures = 0;
      for (int n = 0; n < SECTIONS; ++n) {
        // Run 0 uses 1000 to 1199 and run 3 uses 4000 to 4199: no number repeats, and the
        // thousands tell the run.
        record[FIELD_NUMBER] = std::to_string(1000 * (run + 1) + n);
        failures += run_writer.append_extension_section(record, section_form::full) != 0;
      }
      // _exit runs no destructor, so the flush must come first to close the configuration and
      // report a sync failure.
      failures += run_writer.flush_appended_sections() != 0;
      ::_exit(failures == 0 ? 0 : 1);
    }
    runs.push_back(pid);
  }
  for (pid_t pid : runs) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Cut the file at every section start and rebuild each section from its number.
  const std::string text = read_file(config);
  int sections = 0;
  for (std::size_t at = 0; at < text.size(); ++sections) {
    // Starting two bytes on skips this section's own "\n\n[", which would otherwise be found
    // again.
    std::size_t next = text.find("\n\n[", at + 2);
    if (next == std::string::npos) next = text.size();
    const std::string section = text.substr(at, next - at);
    // Skips "\n\n[" and stops before "]": for "\n\n[3057]" the bracket is at 7, so 7 - 3 = 4
    // digits are taken.
    const std::string number = section.substr(3, section.find(']') - 3);
    extension_record record = number_only(number);
    // Reverses the numbering above: 3057 / 1000 - 1 = 2, the run that wrote "c".
    record[9] = std::string(200, static_cast<char>('a' + std::stoi(number) / 1000 - 1));
    ASSERT_EQ(section, format_full_section(record)) << "section " << sections;
    at = next;
  }
  EXPECT_EQ(sections, RUNS * SECTIONS);
}

// A run killed inside a write that spans a page boundary leaves the file
// ending inside that section, with the writer's note on it: here the run
// ends without closing after such a write, and the file is then cut as the
// kernel would have cut it.
TEST_F(AppendSection, ASectionTornByAKillIsCutOffByTheNextRun) {
  const std::string before = "[100]\nsecret = x\n";
  write_file(config, before);
  std::size_t whole = before.size();
  std::size_t torn_at = 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::ostringstream child_out;
    config_file child_file = opened(config);
    section_writer child(child_file, tpl, child_out);
    // Appends until one section crosses a page. With 17 bytes at first and 404 a section, ten
    // sections end at 4057, and the eleventh, 310, runs to 4461.
    for (int n = 300;; ++n) {
      const std::size_t at = read_file(config).size();
      if (child.append_extension_section(number_only(std::to_string(n)), section_form::full) != 0)
        ::_exit(1);
      // Compares the pages of the section's first and last byte: 4057 / 4096 is 0 and 4460 / 4096
      // is 1. _exit skips the writer's destructor, which would remove the note.
      if (at / 4096 != (read_file(config).size() - 1) / 4096) ::_exit(0);  // a noted write
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string text = read_file(config);
  // The last section starts at its two empty lines, so a repair must take those away too.
  whole = text.rfind("\n\n[");
  // Rounds down to the last page start, here 4096, which leaves 39 bytes of the torn section.
  torn_at = (text.size() / 4096) * 4096;
  // Makes sure the cut falls inside the last section; otherwise no torn section would be left to
  // find.
  ASSERT_GT(torn_at, whole);
  ASSERT_EQ(::truncate(config.c_str(), static_cast<off_t>(torn_at)), 0);

  {
    unique_fd fd(::open(config.c_str(), O_RDONLY));
    // The note gives the start of the section, 4057, not the place where the file was cut.
    EXPECT_EQ(torn_section_start(fd.get()), static_cast<off_t>(whole));
  }
  EXPECT_EQ(opened(config).repair_torn_section(), 0);
  EXPECT_EQ(read_file(config), text.substr(0, whole));
  EXPECT_EQ(opened(config).repair_torn_section(), 0);  // the note is gone: nothing more is cut
  EXPECT_EQ(read_file(config), text.substr(0, whole));
}

TEST_F(AppendSection, AWholeFileIsNeverCut) {
  write_file(config, "[100]\nsecret = x\n");
  for (int n = 300; n < 330; ++n) {
    ASSERT_EQ(writer.append_extension_section(number_only(std::to_string(n)), section_form::full),
              0);
  }
  const std::string text = read_file(config);
  // 17 + 30 * 404 = 12137 bytes, so appends have crossed the page boundaries at 4096 and 8192 and
  // notes were written. A note alone must not get a complete section cut off.
  ASSERT_GT(text.size(), 8192u);
  EXPECT_EQ(opened(config).repair_torn_section(), 0);  // the run is still open: its note stands
  EXPECT_EQ(read_file(config), text);
  EXPECT_EQ(writer.flush_appended_sections(), 0);
  EXPECT_EQ(opened(config).repair_torn_section(), 0);
  EXPECT_EQ(read_file(config), text);
}

TEST(UploadColumns, OneHeaderLineNamesThe33ColumnsForTheTemplateAndTheExport) {
  const std::string header =
      "#extension,transfer,mailbox,type,qualify,hasdirectory,call-limit,host,dialrule,fullname,"
      "secret,hasvoicemail,vmsecret,email,delete,hassip,hasiax,dahdichan,hasmanager,nat,dtmfmode,"
      "hasagent,callwaiting,videosupport,transport,encryption,srtpcapable,disallow,allow,deny,"
      "permit,callgroup,pickupgroup\n";
  // Spelled out here rather than built from the table, so a moved or renamed column fails the
  // test. Order matters because uploads fill a record by position.
  EXPECT_EQ(upload_header_line(), header);
  const std::string upload_template = read_file(BULK_USERS_UPLOAD_TEMPLATE);
  // Compares the first line, LF included. Without any LF, npos + 1 is 0 and the comparison is with
  // an empty text, which fails.
  EXPECT_EQ(upload_template.substr(0, upload_template.find('\n') + 1), header);
}

// The manual's column table is written by hand: it must name the same
// columns in the same order, with what an empty one gives.
TEST(UploadColumns, TheManualNamesTheSameColumnsInOrderWithTheirDefaults) {
  const std::string manual = read_file(BULK_USERS_MAN_PAGE);
  // The search begins at the table's heading, so similar text earlier in the manual is not taken
  // for a row.
  std::size_t at = manual.find("\nColumn\tName\t");
  ASSERT_NE(at, std::string::npos);
  for (int k = 0; k < EXTENSION_FIELDS; ++k) {
    const upload_column& column = UPLOAD_COLUMNS[k];
    std::string row = "\n";  // appended: GCC 12 warns falsely (-Wrestrict) on "\n" + text
    row.append(std::to_string(k)).append("\t").append(column.name).append("\t");
    // Searching on from the previous row enforces the order. `at` stays on that row's leading LF,
    // because the LF that ends it is also the one the next row's pattern starts with.
    at = manual.find(row, at);
    ASSERT_NE(at, std::string::npos) << "column " << k << " " << column.name;
    // One past `at`, since `at` is itself an LF and would be found as the end.
    const std::size_t end = manual.find('\n', at + 1);
    const std::string gives = manual.substr(at + row.size(), end - at - row.size());
    // A column with a default must be described by exactly that text. The others must read
    // "empty", except the number, dial rule, secret, deny and permit, whose wording is left to the
    // manual.
    if (!column.when_empty.empty()) {
      EXPECT_EQ(gives, column.when_empty) << "column " << k;
    } else if (k != FIELD_NUMBER && k != FIELD_DIAL_RULE && k != FIELD_SECRET && k != FIELD_DENY &&
               k != FIELD_PERMIT) {
      EXPECT_EQ(gives, "empty") << "column " << k;
    }
  }
}

}  // namespace
}  // namespace bulk_users
