// A number is configured at most once, the PBX never holds more than 500,
// every refused line gets a message naming its real line, and no section
// Asterisk reads is ever cut, hidden or left without a secret.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "asterisk_reader.h"
#include "e2e/e2e_case.h"

namespace bulk_users::testing {
namespace {

class ConsistencyEndToEnd : public end_to_end {};

// The tests compare the log and the output as whole text, so the wording, spelling and closing
// newline of these constants must match the tool's byte for byte.
const char* const SUCCESS = "Other extensions have been added successfully!\n";
const char* const NOTHING_ADDED = "No extensions have been added, please check it.\n";
// Expected in the log when the last appends of an upload fail, even though earlier sections were
// written. When a failed append is followed by a good one, the expected line is SUCCESS instead.
const char* const FAILURE = "USERS_CONFIG_FILE is not open,fail!\n";
// Expected on standard output, right after the trace of the line whose append failed, while the
// closing verdict of the run goes to the log.
const char* const CANNOT_WRITE =
    "cannot write /etc/asterisk/users_extension.conf file,please check.\n";

std::string label(int line) {
  char text[32];
  std::snprintf(text, sizeof text, "Line %3d", line);
  return text;
}

// `free` is 500 less the sections already configured: with 450 in use the message says 50.
std::string only_fit(int free) {
  return "Only " + std::to_string(free) +
         " more extensions fit in your pbx (the maximum is 500), please check it.\n";
}

// Joins the sections in ascending order with nothing between them, because the result is compared
// with the exact bytes appended to the config.
std::string generated(int first, int count, const std::string& secret = "pw") {
  std::string text;
  for (int n = first; n < first + count; ++n) {
    text += generated_section(std::to_string(n), "local", secret);
  }
  return text;
}

// The form used for a range given on the command line. Uploads put label() and a colon before the
// same sentence, so their expectations are built separately.
std::string already_existed(int first, int count) {
  std::string text;
  for (int n = first; n < first + count; ++n) {
    text += "Extension NO.(" + std::to_string(n) + ") is already existed, please check it.\n";
  }
  return text;
}

// An upload line whose fields are all empty but those given.
std::string line_of(const std::map<int, std::string>& fields) {
  // Fields count from 0 and a comma precedes each one but the first, which gives 33 fields and 32
  // commas. Keys above 32 are ignored without notice.
  std::string line;
  for (int k = 0; k < 33; ++k) {
    if (k > 0) line += ',';
    if (auto it = fields.find(k); it != fields.end()) line += it->second;
  }
  return line + "\n";
}

// Replaces the first match only. `from` must occur in the section: otherwise find() returns npos
// and replace() throws std::out_of_range, so an expectation can't silently stay unedited. A
// leading newline in `from` ties the match to the start of a line, and `to` has to put back the
// newlines that `from` took.
std::string with_line(std::string section, const std::string& from, const std::string& to) {
  section.replace(section.find(from), from.size(), to);
  return section;
}

// Builds the long texts first, then runs a table in which each entry gives the words, the files
// beforehand and the exact output, log and appended text expected.
TEST_F(ConsistencyEndToEnd, EachNumberOnceAndTheCapForEveryRequest) {
  const std::string existing = configured_sections(100, 2);
  // Numbers 1000 to 1449, which leaves room for 50. The range 1440 to 1499 overlaps the last ten
  // of them, so just 50 of its 60 numbers are new and the total comes to exactly 500.
  const std::string in_use_450 = configured_sections(1000, 450);
  // Each value stays under the 255-character limit on a field, yet together they take the line
  // past 600 characters. That separates a limit on the field from a limit on the line.
  const std::string n200(200, 'n'), e200(200, 'e'), h200(200, 'h');
  const std::string long_line = line_of({{0, "301"}, {7, h200}, {9, n200}, {10, "pw"}, {13, e200}});
  std::string upload_1001_to_1400, traces_400, after_kill, existed_150;
  for (int n = 1001; n <= 1400; ++n) {
    upload_1001_to_1400 += upload_line(std::to_string(n));
    traces_400 += "tmp0=\n";
    if (n <= 1150) {
      after_kill += upload_section(std::to_string(n));
      existed_150 += label(n - 1000) + ":Extension NO.(" + std::to_string(n) +
                     ") is already existed, please check it.\n";
    }
  }
  // What the second run still has to add. The config then holds 100 older sections and 150 from
  // the killed run, so these 250 reach exactly 500. Counting the 150 repeats as new would wrongly
  // push the request over the cap.
  std::string rest_250;
  for (int n = 1151; n <= 1400; ++n) rest_250 += upload_section(std::to_string(n));
  // Without a comma the whole line is one field, so it must be refused for its field count. It
  // carries its own newline, which the expected trace after "tmp0=" repeats.
  const std::string semicolons = "301" + std::string(9, ';') + "pw" + std::string(22, ';') + "\n";

  // In the failed-append case the file may grow by one ordinary section plus 100 bytes. The
  // 200-character secret overshoots that and the plain line after it fits, which shows that a
  // failed append doesn't reserve its number. The count 99999999999 is beyond a 32-bit int, so it
  // must be refused as too many and not wrap to a small number.
  const e2e_case cases[] = {
      {.name = "a number repeated in the file is added once",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", upload_line("301") + upload_line("301", "other")}},
       .out = "tmp0=\ntmp0=\n",
       .log = label(2) + ":Extension NO.(301) is already existed, please check it.\n" + SUCCESS,
       .appended = upload_section("301")},
      {.name = "a repeat whose first append failed is still free",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", upload_line("301", std::string(200, 'p')) + upload_line("301")}},
       .out = "tmp0=\n" + std::string(CANNOT_WRITE) + "tmp0=\n",
       .log = SUCCESS,
       .appended = upload_section("301"),
       .options = file_size_limit(existing.size() + upload_section("301").size() + 100)},
      {.name = "450 in use: a range of 50 fits",
       .words = {"2000", "50", "local", "pw"},
       .config_before = in_use_450,
       .log = SUCCESS,
       .appended = generated(2000, 50)},
      {.name = "450 in use: a range of 51 is refused whole",
       .words = {"2000", "51", "local", "pw"},
       .config_before = in_use_450,
       .log = only_fit(50),
       .status = 255},
      {.name = "an empty PBX takes a range of 500",
       .words = {"2000", "500", "local", "pw"},
       .log = SUCCESS,
       .appended = generated(2000, 500)},
      {.name = "but not one of 501",
       .words = {"2000", "501", "local", "pw"},
       .log = only_fit(500),
       .status = 255},
      {.name = "numbers in use within the range do not count",
       .words = {"1440", "60", "local", "pw"},
       .config_before = in_use_450,
       .log = already_existed(1440, 10) + SUCCESS,
       .appended = generated(1450, 50)},
      {.name = "a count of 99999999999 is refused at once",
       .words = {"2000", "99999999999", "local", "pw"},
       .config_before = in_use_450,
       .log = only_fit(50),
       .status = 255},
      {.name = "a 600-character line imports whole",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", long_line}},
       .out = "tmp0=\n",
       .log = SUCCESS,
       .appended = with_line(
           with_line(with_line(upload_section("301"), "\nhost = \n", "\nhost = " + h200 + "\n"),
                     "fullname = \n", "fullname = " + n200 + "\n"),
           "\nemail = \n", "\nemail = " + e200 + "\n")},
      {.name = "a semicolon-separated file gets a message per line",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", semicolons + semicolons}},
       .out = "tmp0=" + semicolons + "tmp0=" + semicolons,
       .log = label(1) + ":informations of extension have no 33 data fileds, please check it.\n" +
              label(2) + ":informations of extension have no 33 data fileds, please check it.\n" +
              NOTHING_ADDED,
       .status = 255},
      {.name = "a number with a blank in it is refused with its message",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", upload_line("30 1") + upload_line("302\t")}},
       .out = "tmp0=\ntmp0=\n",
       .log = label(1) + ":Your extension number(30 1) is not digit, please check it.\n" +
              label(2) + ":Your extension number(302\t) is not digit, please check it.\n" +
              NOTHING_ADDED,
       .status = 255},
      {.name = "an upload killed after 150 of its 400 sections completes when run again",
       .words = {"up.csv"},
       .config_before = configured_sections(1, 100) + after_kill,
       .uploads = {{"up.csv", upload_1001_to_1400}},
       .out = traces_400,
       .log = existed_150 + SUCCESS,
       .appended = rest_250},
      {.name = "a blank password is drawn at random",
       .words = {"5", "1", "local", " "},
       .log = SUCCESS,
       .appended = generated(5, 1, "{PASSWORD}")},
      {.name = "so is a tab password",
       .words = {"5", "1", "local", "\t"},
       .log = SUCCESS,
       .appended = generated(5, 1, "{PASSWORD}")},
      {.name = "and an upload secret of blanks and tabs",
       .words = {"up.csv"},
       .uploads = {{"up.csv", upload_line("301", " \t ")}},
       .out = "tmp0=\n",
       .log = SUCCESS,
       .appended = upload_section("301", "{PASSWORD}")},
  };
  for (const auto& c : cases) run_case(c);
}

TEST_F(ConsistencyEndToEnd, SettingsCommentsNeverReachTheSections) {
  // Asterisk reads ";--" as the start of a block comment and "--;" as its end. Copied as they
  // stand, the first two settings could hide the lines between them in each new section. The last
  // one holds an escaped semicolon, which belongs to the value and must survive.
  const std::string settings = std::string(SAMPLE_GENERAL_SETTINGS) +
                               "type = friend ;-- was peer\nnat = no--;\n"
                               "hasmanager = no\t; keep AMI closed\ndtmfmode = info\\;x\n";
  sandbox box;
  write_file(box.etc("users_general.ini"), settings);
  // The last section is added by hand to check that appending leaves it whole and the new headers
  // stay apart from it.
  const std::string before = configured_sections(100, 2) + "[200]\nsecret = last\n";
  write_file(box.etc("users_extension.conf"), before);
  const run_result result = box.run({"5", "3", "local", "pw"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(box.run_log(), SUCCESS);
  std::string expected;
  // `type` and `hasmanager` need no edit, since without their comments they equal what
  // generated_section() already writes. "no--" keeps its dashes because just the semicolon starts
  // a comment.
  for (const char* n : {"5", "6", "7"}) {
    expected +=
        with_line(with_line(generated_section(n, "local", "pw"), "\nnat = no\n", "\nnat = no--\n"),
                  "\ndtmfmode = rfc2833\n", "\ndtmfmode = info\\;x\n");
  }
  EXPECT_EQ(box.config(), before + expected);

  // The byte comparison above shows what was written; this reads it back by Asterisk's rules, to
  // show that no comment was opened and no section was swallowed.
  const asterisk_view view = read_as_asterisk(box.config());
  EXPECT_FALSE(view.block_comment_left_open);
  EXPECT_FALSE(view.comment_nesting_broken);
  EXPECT_FALSE(view.invalid);
  // Three sections from before and three new ones. It must be an ASSERT, because the loop below
  // indexes up to 5.
  ASSERT_EQ(view.sections.size(), 6u);
  for (std::size_t i = 3; i < 6; ++i) {
    const asterisk_section& section = view.sections[i];
    // The new sections start at index 3 with number 5, hence i + 2.
    EXPECT_EQ(section.name, std::to_string(i + 2));
    EXPECT_EQ(section.values.size(), 31u) << section.name;
    EXPECT_EQ(section.value("type"), "friend");
    EXPECT_EQ(section.value("secret"), "pw");
    EXPECT_EQ(section.value("hasmanager"), "no");
    // The file holds a backslash before the semicolon, and Asterisk drops it on reading.
    EXPECT_EQ(section.value("dtmfmode"), "info;x");
  }
}

TEST_F(ConsistencyEndToEnd, ALineOfTensOfMegabytesIsRefusedInBoundedMemory) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.tmp("small.csv"), upload_line("301"));
  // The baseline for the memory check at the end. It also adds 301, which the final config must
  // still hold.
  const run_result small = box.run({"small.csv"});
  ASSERT_EQ(small.status, 0);
  {
    // 40 MB in field 9, written without holding it whole here.
    std::FILE* file = std::fopen(box.tmp("huge.csv").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Nine commas follow the number, so the blocks of x land in field 9.
    std::fputs("302,,,,,,,,,", file);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 40; ++i) std::fwrite(block.data(), 1, block.size(), file);
    // One comma before the secret and 22 after it bring the total to 32, so the line has its 33
    // fields and is refused for length alone. The good line after it shows that reading resumes at
    // the right place.
    std::fputs((",pw" + std::string(22, ',') + "\n" + upload_line("303")).c_str(), file);
    std::fclose(file);
  }
  const run_result huge = box.run({"huge.csv"});
  EXPECT_EQ(huge.out, "tmp0=\ntmp0=\n");
  EXPECT_EQ(box.run_log(),
            label(1) + ":field 9 is longer than 255 characters, please check it.\n" + SUCCESS);
  EXPECT_EQ(box.config(), upload_section("301") + upload_section("303"));
  EXPECT_EQ(huge.status, 0);
  // The file is read in blocks: the line costs the tool no more than a
  // few MiB above a one-line upload, whatever the build.
  EXPECT_LT(huge.peak_rss_kib, small.peak_rss_kib + 4 * 1024);
}

TEST_F(ConsistencyEndToEnd, EachRefusedSectionOnAFullFilesystemLeavesNoByte) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  const std::string before = configured_sections(100, 2);
  write_file(box.etc("users_extension.conf"), before);
  std::string upload;
  for (int n = 301; n <= 340; ++n) upload += upload_line(std::to_string(n));
  write_file(box.tmp("up.csv"), upload);
  run_options options;
  // Too small for all 40 sections but enough for at least one, as the assertions on `fitted`
  // demand.
  options.etc_tmpfs_bytes = 16 * 1024;  // room for some of the 40 sections
  const run_result result = box.run({"up.csv"}, options);

  const std::string config = box.config();
  ASSERT_EQ(config.compare(0, before.size(), before), 0);
  std::string whole = before;
  int fitted = 0;
  // Adds expected sections until the text is as long as the file. If a torn section were left at
  // the end, `whole` would grow past it and the comparison below would fail.
  while (fitted < 40 && config.size() > whole.size()) {
    whole += upload_section(std::to_string(301 + fitted++));
  }
  ASSERT_EQ(config, whole) << "the file holds whole sections only";
  // Without these two bounds the test could pass with no append refused, or with none accepted.
  ASSERT_GT(fitted, 0);
  ASSERT_LT(fitted, 40);
  std::string out;
  // The sections are equally long, so once one doesn't fit, the later ones don't either. With 30
  // fitted, the last 10 lines each carry the error.
  for (int i = 0; i < 40; ++i)
    out += i < fitted ? "tmp0=\n" : "tmp0=\n" + std::string(CANNOT_WRITE);
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(box.run_log(), FAILURE);
  EXPECT_EQ(result.status, 255);
}

TEST_F(ConsistencyEndToEnd, ARunWaitsForTheRequestInProgressAndSeesWhatItAdded) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), configured_sections(100, 2));
  // Taken before the tool starts, or the tool could finish without having to wait.
  held_lock lock(box);
  run_options at_a_terminal;  // where the request says that it waits
  at_a_terminal.stderr_on_terminal = true;
  running_tool tool = box.start({"5", "3", "local", "pw"}, at_a_terminal);
  // The 15 seconds stay below the 20 after which a waiting run gives up, so a missing message is
  // told apart from a timeout.
  ASSERT_TRUE(wait_for_terminal_text(tool, "Waiting for another request to finish...\n",
                                     std::chrono::seconds(15)))
      << "the request never said it waits: " << tool.terminal_read;
  // What the holder appends before it lets go is in use for the waiting run.
  const std::string holder_section = generated_section("6", "local", "holder");
  // Must come before the release. A run that had read the config before it got the lock would not
  // know of 6 and would add it a second time.
  write_file(box.etc("users_extension.conf"), configured_sections(100, 2) + holder_section);
  lock.release();
  const run_result result = box.finish(tool);
  EXPECT_EQ(box.run_log(), already_existed(6, 1) + SUCCESS);
  EXPECT_EQ(box.config(), configured_sections(100, 2) + holder_section +
                              generated_section("5", "local", "pw") +
                              generated_section("7", "local", "pw"));
  EXPECT_EQ(result.status, 0);
}

TEST_F(ConsistencyEndToEnd, ARunThatCannotGetTheLockIn20SecondsChangesNothing) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), configured_sections(100, 2));
  // Not released before run() returns, so the tool waits out its full limit and this test takes
  // that long.
  held_lock lock(box);
  const run_result result = box.run({"5", "3", "local", "pw"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(box.run_log(), "Another request is adding extensions, please try again later.\n");
  EXPECT_EQ(box.config(), configured_sections(100, 2));
  EXPECT_EQ(result.status, 255);
}

// Every section of `config` after `before`, split at its header, with the
// number of each; fails the test on anything but whole known sections.
std::vector<std::string> appended_numbers(const std::string& config, const std::string& before,
                                          const std::string& secret) {
  // Each section is expected to begin with two newlines and a bracket. The search for the next
  // header starts past the current one's newlines, and the last section runs to the end of the
  // file.
  std::vector<std::string> numbers;
  EXPECT_EQ(config.compare(0, before.size(), before), 0);
  for (std::size_t at = before.size(); at < config.size();) {
    std::size_t next = config.find("\n\n[", at + 2);
    if (next == std::string::npos) next = config.size();
    const std::string section = config.substr(at, next - at);
    // Skips the two newlines and the bracket: for 2000 the closing bracket is at index 7, so 7 - 3
    // = 4 characters are taken.
    const std::string number = section.substr(3, section.find(']') - 3);
    // Rebuilding the section from its number and comparing it whole catches text missing or mixed
    // in by another run.
    EXPECT_EQ(section, generated_section(number, "local", secret)) << "a torn section";
    numbers.push_back(number);
    at = next;
  }
  return numbers;
}

TEST_F(ConsistencyEndToEnd, EightRunsOfTheSameRangeAddEachNumberOnce) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  std::vector<running_tool> tools;
  // All eight are started before any is waited for, so that they compete for the lock.
  for (int i = 0; i < 8; ++i) tools.push_back(box.start({"2000", "100", "local", "pw"}));
  // One of them adds the range; to the others every number is in use.
  int added = 0;
  for (const auto& tool : tools) {
    const run_result result = box.finish(tool);
    EXPECT_TRUE(result.status == 0 || result.status == 255) << result.status;
    added += result.status == 0;
  }
  EXPECT_EQ(added, 1);
  std::vector<std::string> numbers = appended_numbers(box.config(), "", "pw");
  std::vector<std::string> expected;
  for (int n = 2000; n < 2100; ++n) expected.push_back(std::to_string(n));
  // Comparing in order also shows that the range was written in one piece, with no number repeated
  // or lost.
  EXPECT_EQ(numbers, expected);
}

TEST_F(ConsistencyEndToEnd, EightRunsAtOnceNeverPassTheCap) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  // Leaves room for 100, which is two ranges of 50. The third run to get the lock finds no room.
  const std::string in_use = configured_sections(1000, 400);
  write_file(box.etc("users_extension.conf"), in_use);
  std::vector<running_tool> tools;
  for (int i = 0; i < 8; ++i) {
    // Ranges start 100 apart, from 2000 to 2700, and don't overlap, so a refusal can come from the
    // cap but not from numbers in use.
    tools.push_back(box.start({std::to_string(2000 + 100 * i), "50", "local", "pw"}));
  }
  int completed = 0;
  int refused = 0;
  for (const auto& tool : tools) {
    const run_result result = box.finish(tool);
    completed += result.status == 0;
    refused += result.status == 255;
  }
  // Together these account for all eight runs, so none ended with another status or added part of
  // its range.
  EXPECT_EQ(completed, 2);
  EXPECT_EQ(refused, 6);
  const std::vector<std::string> numbers = appended_numbers(box.config(), in_use, "pw");
  // Guards the indexing below, which relies on exactly two blocks of 50.
  ASSERT_EQ(numbers.size(), 100u);
  for (std::size_t i = 0; i < numbers.size(); i += 50) {  // two ranges, each whole
    const int first = std::stoi(numbers[i]);
    // Which two runs win is left open. A block must start at a multiple of 100 and continue
    // without a gap, so sections of two runs can't be interleaved.
    EXPECT_EQ(first % 100, 0);
    for (int k = 0; k < 50; ++k) {
      EXPECT_EQ(numbers[i + static_cast<std::size_t>(k)], std::to_string(first + k));
    }
  }
}

}  // namespace
}  // namespace bulk_users::testing
