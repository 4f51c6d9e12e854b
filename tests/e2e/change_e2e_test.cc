// Changing what was added: --undo cuts the last request's sections off,
// --remove takes sections out and --replace rewrites them in place. Each
// changes the whole of what it was asked or nothing, and every byte it was
// not asked to change stays as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "e2e/e2e_case.h"
#include "test_support.h"

namespace bulk_users::testing {
namespace {

// Runs the tool in a throwaway sandbox and compares what it leaves behind: configuration bytes,
// run log, exit status, backup, journal, number list and derived PJSIP file. A test first lays a
// starting configuration with lay_pbx, then makes one or more requests in order, since an undo
// depends on the journal and backup that the request before it left. Plain remove and replace
// cases are rows of change_case driven by run_change_case; tests of undo, faults, checks and kills
// have their own loops. Table rows get a fresh sandbox, so no journal or backup passes from one
// row to the next.
class ChangeEndToEnd : public end_to_end {};

// The messages are held whole, line end included, because the tests compare them by equality with
// what run_log() gives for the latest request. One extra or missing line fails the test.
const char* const SUCCESS = "Other extensions have been added successfully!\n";
const char* const NO_UNDO = "There is no request to undo.\n";
const char* const CHANGED =
    "The configuration has changed since the last request, nothing was undone.\n";
const char* const CANNOT_READ =
    "Cannot read /etc/asterisk/users_extension.conf, please check it.\n";
const char* const CANNOT_WRITE =
    "Cannot write /etc/asterisk/users_extension.conf, please check it.\n";

// Must come before the first request of a sandbox. The configuration is written byte for byte as
// given, so a test can later compare against the same string. The settings file is there even for
// removes and undos, so that one setup serves every kind of request.
void lay_pbx(const sandbox& box, const std::string& config) {
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), config);
}

// Asks lstat, so a link counts as present even where its target is missing. Any failure of the
// call, not just a missing name, reads as absent.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// An undo gives back the configuration as it was before the last request,
// byte for byte, and the number list with it; a second one finds nothing.
TEST_F(ChangeEndToEnd, UndoCutsOffTheLastRequestWhole) {
  struct request {
    const char* name;
    std::vector<std::string> words;
    // What the undo logs, not what the request itself logs.
    const char* removed;
  };
  const request requests[] = {
      {"an upload", {"up.csv"}, "2 extensions have been removed.\n"},
      {"a range", {"300", "3", "local", "pw"}, "3 extensions have been removed.\n"},
  };
  for (const request& r : requests) {
    SCOPED_TRACE(r.name);
    sandbox box;
    const std::string before = configured_sections(100, 2);
    lay_pbx(box, before);
    write_file(box.tmp("up.csv"), upload_line("300") + upload_line("301"));
    // The request for 110 is journalled first, and the one under test then takes its place in the
    // journal. The undo must therefore return to after_first, with 110 still in, and not to the
    // two sections laid at the start.
    ASSERT_EQ(box.run({"110", "1", "local", "pw"}).status, 0);  // an earlier request stays
    const std::string after_first = box.config();
    ASSERT_EQ(box.run(r.words).status, 0);
    // Without this, a request that added nothing would let the later comparison with after_first
    // pass for the wrong reason.
    ASSERT_NE(box.config(), after_first);
    const run_result undo = box.run({"--undo"});
    EXPECT_EQ(undo.out, "");
    EXPECT_EQ(box.run_log(), r.removed);
    EXPECT_EQ(undo.status, 0);
    EXPECT_EQ(box.config(), after_first);
    // 100 and 101 come from the starting configuration and 110 from the earlier request; the
    // numbers just cut, 300 and up, must be gone from the list.
    EXPECT_EQ(read_file(box.tmp("users_number")), "100\n101\n110\n");
    // A successful undo uses up the journal. That is why the second undo reports no request,
    // rather than a changed configuration, and why undos do not step further back to the request
    // for 110.
    EXPECT_FALSE(exists(box.journal()));
    const run_result again = box.run({"--undo"});
    EXPECT_EQ(box.run_log(), NO_UNDO);
    EXPECT_EQ(again.status, 255);
    EXPECT_EQ(box.config(), after_first);
  }
}

// Whatever came after the recorded request, the undo changes nothing.
TEST_F(ChangeEndToEnd, UndoIsRefusedOnceTheFileChangedOrWithoutARequest) {
  struct refusal {
    const char* name;
    // Runs between the recorded request and the undo, and makes the state that the undo must
    // refuse.
    std::function<void(const sandbox&)> after_request;
    const char* log;
  };
  const refusal refusals[] = {
      {"a hand edit at the end",
       [](const sandbox& box) {
         write_file(box.etc("users_extension.conf"), box.config() + "; note\n");
       },
       CHANGED},
      {"a hand edit of the same size",
       [](const sandbox& box) {
         std::string config = box.config();
         // Overwrites the second byte from the end, which lies in what the request appended. The
         // file keeps its length, so comparing sizes would miss the edit; the undo has to notice
         // that the content differs.
         config[config.size() - 2] = 'X';
         write_file(box.etc("users_extension.conf"), config);
       },
       CHANGED},
      {"a remove since, then a hand edit",
       [](const sandbox& box) {
         // The remove is journalled in place of the request, and an undo straight after it would
         // succeed by putting the backup back. The note added next makes the file differ from what
         // the remove wrote, so restoring the backup would lose the note.
         box.run({"--remove", "100"});
         write_file(box.etc("users_extension.conf"), box.config() + "; note\n");
       },
       CHANGED},
      {"no journal", [](const sandbox& box) { ::unlink(box.journal().c_str()); }, NO_UNDO},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    sandbox box;
    lay_pbx(box, configured_sections(100, 2));
    ASSERT_EQ(box.run({"300", "2", "local", "pw"}).status, 0);
    ASSERT_TRUE(exists(box.journal()));
    struct stat st;
    ASSERT_EQ(::stat(box.journal().c_str(), &st), 0);
    // The mask keeps the permission and special bits and drops the file type. The exact mode
    // matters because an undo treats a journal that others may read as no request at all.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    r.after_request(box);
    // Read after the change under test, since the undo must keep that change and not merely the
    // state the request left.
    const std::string before = box.config();
    const run_result undo = box.run({"--undo"});
    EXPECT_EQ(box.run_log(), r.log);
    EXPECT_EQ(undo.status, 255);
    EXPECT_EQ(box.config(), before);
  }
}

// A request that adds nothing, a check and an export keep the journal, so
// the undo still cuts the last request that added.
TEST_F(ChangeEndToEnd, OnlyARequestThatAddsReplacesTheJournal) {
  sandbox box;
  const std::string before = configured_sections(100, 2);
  lay_pbx(box, before);
  ASSERT_EQ(box.run({"300", "2", "local", "pw"}).status, 0);
  // 300 and 301 are in the file already, so this adds nothing and fails. Had it, the check or the
  // export replaced the journal, the undo below would have no record of the first request and
  // could not return to the two starting sections.
  EXPECT_EQ(box.run({"300", "2", "local", "pw"}).status, 255);  // both already configured
  EXPECT_EQ(box.run({"--check", "400", "1", "local"}).status, 0);
  box.run({"--export"});
  ASSERT_EQ(box.run({"--undo"}).status, 0);
  EXPECT_EQ(box.config(), before);
}

// One request and all that should be true after it. Rows name their fields, and C++ wants such
// initializers in the order of declaration, so a new field must be placed where the existing rows
// still compile. The defaults describe a request that succeeds, prints nothing and needs no
// further files.
struct change_case {
  const char* name;
  std::string config;
  std::vector<std::string> words;
  std::string log;
  std::string after;  ///< the configuration after the request
  int status = 0;
  std::map<std::string, std::string> more_files = {};  ///< in /etc/asterisk
  std::string out = "";  ///< an upload's traces, as an import prints them
};

// Lays the files, makes the one request, then checks output, log, status and configuration. Files
// in more_files are written after lay_pbx, so a row may also replace the settings file.
void run_change_case(const change_case& c) {
  SCOPED_TRACE(c.name);
  sandbox box;
  lay_pbx(box, c.config);
  for (const auto& [name, bytes] : c.more_files) write_file(box.etc(name), bytes);
  // Laid for every row, though removes ignore it. 101 is configured in most starting files and 300
  // is in none, so a replace meets both a section to rewrite and one to append.
  write_file(box.tmp("up.csv"), upload_line("101", "new") + upload_line("300"));
  const run_result result = box.run(c.words);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(box.run_log(), c.log);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(box.config(), c.after);
  // The backup must exist exactly when the configuration changed, and hold the bytes from before.
  // A refused request that left a backup would be caught here even though the configuration is
  // intact.
  if (c.after != c.config) {
    EXPECT_EQ(read_file(box.etc("users_extension.conf.bak")), c.config) << "the backup";
  } else {
    EXPECT_FALSE(exists(box.etc("users_extension.conf.bak")));
  }
  for (const auto& [name, state] : snapshot(box.etc())) {
    // rfind with position 0 looks at the start of the name alone, so this asks that no name begins
    // with the prefix of a rewrite's temporary files. It holds for refused requests as well as for
    // completed ones.
    EXPECT_NE(name.rfind("users_extension.conf.bulk_users-", 0), 0u) << name;
  }
}

// A section as the tool's tests lay them: "[N]", two settings, a blank line.
std::string section(int number) { return configured_sections(number, 1); }

// In these rows the blank line before a removed section goes with it and the one after it stays.
// Taking 101 out of 100, 101 and 102 thus leaves the two others one blank line apart, while taking
// out 100-101 leaves a blank line at the top, as 100 had none before it. That is also what lets a
// remove give back the file an append started from.
TEST_F(ChangeEndToEnd, RemoveTakesOutTheSectionsNamedAndNothingElse) {
  const std::string three = configured_sections(100, 3);
  // 100 is live, 200 lies inside the block comment and [trunk] is a section without a number.
  // Removing 100 must leave the comments on both sides, and 200 must be refused although its
  // header can be found in the text.
  const std::string hand_written =
      "; office phones\n[100]\ntype = friend\nsecret = a\n\n;-- old phones\n[200]\n"
      "secret = x\n--;\n; trunk below\n[trunk]\nhost = example.net\n";
  // Rows that remove at least one section end with status 0 even when other numbers are absent;
  // rows that remove none end with 255. A malformed word refuses the whole request, so 100 stays
  // when 10a follows it. In the wide range row, 100-400 names 301 numbers of which 3 are
  // configured, leaving 298 absent; 500-700 names 201, none configured; and 101, named a second
  // time, is not counted again, giving 3 removed.
  const change_case cases[] = {
      {.name = "one in the middle",
       .config = three,
       .words = {"--remove", "101"},
       .log = "1 extension has been removed.\n",
       .after = section(100) + section(102)},
      {.name = "a range",
       .config = three,
       .words = {"--remove", "100-101"},
       .log = "2 extensions have been removed.\n",
       .after = "\n" + section(102)},
      {.name = "a number not configured, the others still removed",
       .config = three,
       .words = {"--remove", "105", "102"},
       .log = "Extension NO.(105) is not configured, please check it.\n"
              "1 extension has been removed.\n",
       .after = configured_sections(100, 2)},
      {.name = "nothing to remove",
       .config = three,
       .words = {"--remove", "105"},
       .log = "Extension NO.(105) is not configured, please check it.\n"
              "0 extensions have been removed.\n",
       .after = three,
       .status = 255},
      {.name = "the last section of a file without a final line end",
       .config = "[100]\nsecret = a\n\n[101]\nsecret = b",
       .words = {"--remove", "101"},
       .log = "1 extension has been removed.\n",
       .after = "[100]\nsecret = a\n"},
      {.name = "comments and block comments around it stay",
       .config = hand_written,
       .words = {"--remove", "100"},
       .log = "1 extension has been removed.\n",
       .after = "; office phones\n\n;-- old phones\n[200]\nsecret = x\n--;\n; trunk below\n"
                "[trunk]\nhost = example.net\n"},
      {.name = "a block comment its last line opens goes with it",
       .config = "[100]\nsecret = a ;-- old\n[101]\n--;\n[102]\nsecret = b\n",
       .words = {"--remove", "100"},
       .log = "1 extension has been removed.\n",
       .after = "[102]\nsecret = b\n"},
      {.name = "a block comment that ends on the next header's line",
       .config = "[100]\nsecret = a ;-- old\n--;[101]\nsecret = b\n",
       .words = {"--remove", "100", "101"},
       .log = "Extension NO.(100) cannot be removed: a block comment ends on a header's line, "
              "please check it.\nExtension NO.(101) cannot be removed: a block comment ends on a "
              "header's line, please check it.\n"
              "0 extensions have been removed.\n",
       .after = "[100]\nsecret = a ;-- old\n--;[101]\nsecret = b\n",
       .status = 255},
      {.name = "a section in a block comment",
       .config = hand_written,
       .words = {"--remove", "200"},
       .log = "Extension NO.(200) cannot be removed: it lies in a block comment, please check "
              "it.\n0 extensions have been removed.\n",
       .after = hand_written,
       .status = 255},
      {.name = "a section another inherits from",
       .config = "[100](!)\nsecret = a\n\n[101](100)\ntype = friend\n",
       .words = {"--remove", "100"},
       .log = "Extension NO.(100) cannot be removed: another section inherits from it, please "
              "check it.\n0 extensions have been removed.\n",
       .after = "[100](!)\nsecret = a\n\n[101](100)\ntype = friend\n",
       .status = 255},
      {.name = "a section that holds an include",
       .config = "[100]\nsecret = a\n#tryinclude extra.conf\n",
       .words = {"--remove", "100"},
       .log = "Extension NO.(100) cannot be removed: it holds an #include, please check it.\n"
              "0 extensions have been removed.\n",
       .after = "[100]\nsecret = a\n#tryinclude extra.conf\n",
       .status = 255},
      {.name = "a section in users.conf itself",
       .config = three,
       .words = {"--remove", "400"},
       .log = "Extension NO.(400) cannot be removed: it is in another file, please check it.\n"
              "0 extensions have been removed.\n",
       .after = three,
       .status = 255,
       .more_files = {{"users.conf", "[general]\n#include users_extension.conf\n[400]\n"}}},
      {.name = "read through users.conf, as Asterisk reads it",
       .config = three,
       .words = {"--remove", "101"},
       .log = "1 extension has been removed.\n",
       .after = section(100) + section(102),
       .more_files = {{"users.conf",
                       "[general]\nhasvoicemail = yes\n#include users_extension.conf\n"}}},
      {.name = "a word that is no number",
       .config = three,
       .words = {"--remove", "100", "10a"},
       .log = "The word (10a) is neither a number nor a range FIRST-LAST, please check it.\n",
       .after = three,
       .status = 255},
      {.name = "a range backwards",
       .config = three,
       .words = {"--remove", "102-100"},
       .log = "The word (102-100) is neither a number nor a range FIRST-LAST, please check it.\n",
       .after = three,
       .status = 255},
      {.name = "a range wider than 500: what it holds counts, the rest in one line",
       .config = three,
       .words = {"--remove", "100-400", "500-700", "101"},
       .log = "298 numbers of 100-400 are not configured.\n"
              "201 numbers of 500-700 are not configured.\n3 extensions have been removed.\n",
       .after = "\n"},
      {.name = "one number of a range absent",
       .config = three,
       .words = {"--remove", "100-103"},
       .log = "1 number of 100-103 is not configured.\n3 extensions have been removed.\n",
       .after = "\n"},
  };
  for (const change_case& c : cases) run_change_case(c);
}

// The bound of 500 is on the configured numbers a remove would take out.
TEST_F(ChangeEndToEnd, RemoveTakesAtMost500NumbersAtOnce) {
  // The numbers 5000 to 5500 are passed as single words, not as a range, because a range is
  // answered with one line of counting while single words are each named in the log.
  std::vector<std::string> absent = {"--remove"};
  for (int n = 0; n < 501; ++n) absent.push_back(std::to_string(5000 + n));
  // 1000-1500 counts both ends, so it is 501 numbers, one over the bound, and the request is
  // refused whole instead of taking the first 500. The second row names as many but has none
  // configured, so it gets past the bound and ends with nothing to remove.
  const change_case cases[] = {
      {.name = "501 configured",
       .config = configured_sections(1000, 501),
       .words = {"--remove", "1000-1500"},
       .log = "At most 500 numbers can be removed at once, please check it.\n",
       .after = configured_sections(1000, 501),
       .status = 255},
      {.name = "501 named, none configured: nothing to remove, each named",
       .config = configured_sections(100, 1),
       .words = absent,
       .log = [] {
         std::string log;
         for (int n = 0; n < 501; ++n) {
           // The expected lines stand in the order of the words on the command line, followed by
           // the closing count.
           log += "Extension NO.(" + std::to_string(5000 + n) + ") is not configured, please check it.\n";
         }
         return log + "0 extensions have been removed.\n";
       }(),
       .after = configured_sections(100, 1),
       .status = 255},
  };
  for (const change_case& c : cases) run_change_case(c);
}

// What a request appended, removed by its numbers, gives the file back.
TEST_F(ChangeEndToEnd, RemovingWhatARequestAddedGivesBackTheFile) {
  // An empty file must come back empty, without a stray blank line. The last start ends in a
  // comment, which stands right before the first appended section and must not be taken for a part
  // of it.
  for (const std::string& before : {std::string(), configured_sections(100, 2),
                                    std::string("[100]\nsecret = a\n; last line\n")}) {
    sandbox box;
    lay_pbx(box, before);
    ASSERT_EQ(box.run({"300", "3", "local", "pw"}).status, 0);
    // Kept because the undo at the end takes back the remove, not the append, and so has to bring
    // the three sections back byte for byte.
    const std::string added = box.config();
    const run_result remove = box.run({"--remove", "300-302"});
    EXPECT_EQ(box.run_log(), "3 extensions have been removed.\n");
    EXPECT_EQ(remove.status, 0);
    EXPECT_EQ(box.config(), before);
    // The journal now holds the remove, which an undo takes back.
    EXPECT_TRUE(exists(box.journal()));
    EXPECT_EQ(box.run({"--undo"}).status, 0);
    EXPECT_EQ(box.config(), added);
  }
}

// An undo takes back a remove or a replace too: the backup the rewrite
// kept is put back while the configuration is exactly what it wrote, and
// the number list and the derived files follow; a second undo has nothing.
TEST_F(ChangeEndToEnd, AnUndoTakesBackARewrite) {
  const std::string three = configured_sections(100, 3);
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "a replace" : "a remove");
    sandbox box;
    lay_pbx(box, three);
    write_file(box.etc("users_pjsip_wizard.conf"), "");
    ASSERT_EQ(box.run({"--check", "--undo"}).status, 255);  // in step first
    const std::string wizard = read_file(box.etc("users_pjsip_wizard.conf"));
    // The first line names the columns, so the row below it carries just the number and the new
    // secret. One file serves the replace; the remove does not read it.
    write_file(box.tmp("up.csv"), "#extension,secret\n101,Changed-101\n");
    const std::vector<std::string> change =
        replace ? std::vector<std::string>{"--replace", "up.csv"}
                : std::vector<std::string>{"--remove", "101"};
    ASSERT_EQ(box.run(change).status, 0);
    ASSERT_NE(box.config(), three);
    // find giving 0 means the output starts with this sentence; whatever follows it is left
    // unchecked. As a check, the call must also leave the journal in place for the real undo that
    // comes next.
    EXPECT_EQ(box.run({"--check", "--undo"}).out.find(
                  "Would put the configuration back as it was before the last request.\n"),
              0u);
    EXPECT_EQ(box.run({"--undo"}).status, 0);
    EXPECT_EQ(box.run_log(), "The configuration is back as it was before the last request.\n");
    EXPECT_EQ(box.config(), three);
    EXPECT_EQ(read_file(box.tmp("users_number")), "100\n101\n102\n");
    // The derived file is compared with a fresh export of the restored configuration instead of a
    // stored text, so this asks that the two agree, whatever the settings make of a section.
    EXPECT_EQ(read_file(box.etc("users_pjsip_wizard.conf")), box.run({"--export-pjsip"}).out);
    EXPECT_EQ(box.run({"--undo"}).status, 255);
    // Undoing a rewrite is not itself recorded, so a second undo does not bring the remove or
    // replace back.
    EXPECT_EQ(box.run_log(), NO_UNDO);
    EXPECT_EQ(box.config(), three);
  }
}

// The number list and the derived PJSIP file follow every change.
TEST_F(ChangeEndToEnd, TheNumberListAndTheDerivedFileFollowEachChange) {
  sandbox box;
  lay_pbx(box, configured_sections(100, 2));
  write_file(box.etc("users_pjsip_wizard.conf"), "");
  write_file(box.tmp("up.csv"), upload_line("101", "new"));
  // The order matters, as all four share one sandbox. The append gives 100, 101, 300 and 301; the
  // undo returns to 100 and 101; the remove leaves 101 alone; and the replace then finds 101 still
  // there to rewrite.
  const std::vector<std::string> requests[] = {
      {"300", "2", "local", "pw"}, {"--undo"}, {"--remove", "100"}, {"--replace", "up.csv"}};
  for (const std::vector<std::string>& words : requests) {
    SCOPED_TRACE(words[0]);
    ASSERT_EQ(box.run(words).status, 0) << box.run_log();
    EXPECT_EQ(read_file(box.etc("users_pjsip_wizard.conf")), box.run({"--export-pjsip"}).out);
    std::string listed;  // the numbered headers, as the list has them
    std::istringstream config(box.config());
    for (std::string line; std::getline(config, line);) {
      // Takes headers whose name starts with a digit, so [general] and the like are passed over.
      // The name is cut at the first "]", which drops anything written after the bracket, such as
      // a template mark.
      if (line.size() > 1 && line[0] == '[' && line[1] >= '0' && line[1] <= '9') {
        listed.append(line.substr(1, line.find(']') - 1)).append("\n");
      }
    }
    // A run lists the numbers it started from; a change, those it leaves.
    if (words[0].rfind("--", 0) == 0) {
      EXPECT_EQ(read_file(box.tmp("users_number")), listed);
    }
  }
}

// A replace rewrites a configured number where it stands and appends an unknown one at the end, in
// the same request. Added sections are reported before replaced ones, and the count of replaced
// ones is left out when there are none. A number that cannot be rewritten is refused by its upload
// line, yet the others go through and the status stays 0.
TEST_F(ChangeEndToEnd, ReplaceRewritesConfiguredSectionsInPlaceAndAppendsNewOnes) {
  const std::string three = configured_sections(100, 3);
  // The text expected in place is that of an appended section less its first two bytes. The "\n"
  // that the rows put after it is the blank line that already stood between 101 and 102.
  const std::string new_101 = upload_section("101", "new").substr(2);
  // A replace's last line counts what it replaced, after the line of what it added.
  const char* const REPLACED_ONE = "1 extension has been replaced.\n";
  const change_case cases[] = {
      {.name = "in place, mixed with a new number",
       .config = three,
       .words = {"--replace", "up.csv"},
       .log = std::string(SUCCESS) + REPLACED_ONE,
       .after = section(100) + new_101 + "\n" + section(102) + upload_section("300"),
       .out = "tmp0=\ntmp0=\n"},
      {.name = "read through users.conf",
       .config = three,
       .words = {"--replace", "up.csv"},
       .log = std::string(SUCCESS) + REPLACED_ONE,
       .after = section(100) + new_101 + "\n" + section(102) + upload_section("300"),
       .more_files = {{"users.conf", "[general]\n#include users_extension.conf\n"}},
       .out = "tmp0=\ntmp0=\n"},
      {.name = "a section that cannot be rewritten is refused with its reason",
       .config = "[100]\nsecret = a\n;--\n[101]\n--;\n",
       .words = {"--replace", "up.csv"},
       .log = "Line   1:Extension NO.(101) cannot be replaced: it lies in a block comment, please "
              "check it.\n" +
              std::string(SUCCESS),
       .after = "[100]\nsecret = a\n;--\n[101]\n--;\n" + upload_section("300"),
       .out = "tmp0=\ntmp0=\n"},
  };
  for (const change_case& c : cases) run_change_case(c);

  // With no configuration 101 is not a number to rewrite, so both rows are appended in upload
  // order and no line about replacing is logged.
  run_case({.name = "no configuration yet: an import",
            .words = {"--replace", "up.csv"},
            .uploads = {{"up.csv", upload_line("101", "new") + upload_line("300")}},
            .out = "tmp0=\ntmp0=\n",
            .log = SUCCESS,
            .appended = upload_section("101", "new") + upload_section("300")});

  // A number twice in the upload is rewritten once; the cap counts only
  // the new numbers.
  sandbox box;
  lay_pbx(box, configured_sections(100, 500));
  write_file(box.tmp("again.csv"), upload_line("101", "one") + upload_line("101", "two"));
  const run_result replace = box.run({"--replace", "again.csv"});
  EXPECT_EQ(box.run_log(), "Line   2:Extension NO.(101) is already existed, please check it.\n" +
                               std::string(REPLACED_ONE));
  EXPECT_EQ(replace.status, 0);
  EXPECT_NE(box.config().find("secret = one\n"), std::string::npos);
  EXPECT_EQ(box.config().find("secret = two\n"), std::string::npos);
}

// A rewrite that cannot be made whole changes nothing and says why: a
// read-only directory, a full filesystem. A configuration with a second name, or
// behind a link that another account could have made, is not even read.
TEST_F(ChangeEndToEnd, ARewriteThatCannotBeMadeChangesNothing) {
  const std::string three = configured_sections(100, 3);
  struct fault {
    const char* name;
    // Gets the sandbox and the options, as some faults are made by changing files beforehand and
    // others by how the tool is started.
    std::function<void(const sandbox&, run_options&)> make;
    std::string log;
  };
  const fault faults[] = {
      {"a read-only directory",
       [](const sandbox& box, run_options& options) {
         // The directory is read-only while the configuration in it stays writable. The refusal
         // therefore comes from being unable to make a new file beside it, and the tool must not
         // fall back to writing over the old one.
         options.read_only = {"/etc/asterisk"};
         options.writable = {"/etc/asterisk/users_extension.conf"};
         (void)box;
       },
       std::string("Read-only file system.\n") + CANNOT_WRITE},
      {"a full filesystem",
       [](const sandbox& box, run_options& options) {
         // The padding makes the file larger than 60 KiB on a filesystem of 96 KiB. The old file
         // fits, but a second whole copy would bring the total above 120 KiB, so the rewrite runs
         // out of space partway.
         write_file(box.etc("users_extension.conf"),
                    configured_sections(100, 3) + std::string(60 * 1024, ';') + "\n");
         options.etc_tmpfs_bytes = 96 * 1024;
       },
       std::string("No space left on device.\n") + CANNOT_WRITE},
      {"a second name",
       [](const sandbox& box, run_options&) {
         // A hard link is a second name for the same file. The name matters: the tool's own backup
         // name is accepted as a second one when a killed rewrite left it, whereas this one is
         // not.
         ASSERT_EQ(::link(box.etc("users_extension.conf").c_str(), box.etc("second.conf").c_str()),
                   0);
       },
       CANNOT_READ},
      {"behind a symlink in a directory Asterisk's group may write",
       [](const sandbox& box, run_options&) {
         ::rename(box.etc("users_extension.conf").c_str(), box.etc("real.conf").c_str());
         // The target is relative, so the link leads to the file just renamed in the same
         // directory. The group write bit set next is what makes it a link that another account
         // could have made.
         ASSERT_EQ(::symlink("real.conf", box.etc("users_extension.conf").c_str()), 0);
         ::chmod(box.etc().c_str(), 0775);
       },
       CANNOT_READ},
  };
  for (const fault& f : faults) {
    SCOPED_TRACE(f.name);
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--remove", "101"}, {"--replace", "up.csv"}}) {
      sandbox box;
      lay_pbx(box, three);
      write_file(box.tmp("up.csv"), upload_line("101", "new"));
      run_options options;
      f.make(box, options);
      // Read after the fault is made, because the fault may itself change the file, as the padding
      // for the full filesystem does.
      const std::string before = box.config();
      const run_result result = box.run(words, options);
      EXPECT_EQ(box.run_log(), f.log) << words[0];
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(box.config(), before);
    }
  }
}

// Both file attributes must be reported with their own reason ahead of the general line about
// writing, and leave the sections untouched. They are set on an ext4 image, so the test is skipped
// with the stated reason where such an image cannot be used.
TEST_F(ChangeEndToEnd, AnAppendOnlyOrImmutableConfigurationIsNeverRewritten) {
  if (const std::string why = why_no_ext4_image(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    run_options::ext4_image image;
    const char* why;
  } rows[] = {
      {{.append_only_config = true}, "The configuration may only be appended to.\n"},
      {{.immutable_config = true}, "The configuration is immutable.\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    sandbox box;
    lay_pbx(box, configured_sections(100, 3));
    run_options options;
    options.etc_ext4 = r.image;
    const run_result result = box.run({"--remove", "101"}, options);
    EXPECT_EQ(box.run_log(), std::string(r.why) + CANNOT_WRITE);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(box.config(), configured_sections(100, 3));
  }
}

// The checks say what would change and change nothing.
TEST_F(ChangeEndToEnd, TheChecksShowWhatWouldChange) {
  struct check {
    std::vector<std::string> words;
    std::string out;
    int status;
  };
  // A check ends with the status the real request would have: 0 when at least one section would
  // change, 255 when 105 is the sole number and is not configured. Problems are printed first,
  // then what would change, then the counts.
  const check checks[] = {
      {{"--check", "--remove", "101", "105"},
       "Extension NO.(105) is not configured, please check it.\n"
       "Would remove extension 101.\n1 extension would be removed.\n",
       0},
      {{"--check", "--remove", "105"},
       "Extension NO.(105) is not configured, please check it.\n0 extensions would be removed.\n",
       255},
      {{"--check", "--replace", "up.csv"},
       "Would replace extension 101.\n"
       "Would change cid_number,transfer,mailbox,type,qualify,hasdirectory,call-limit,host,context,"
       "fullname,secret,hasvoicemail,vmsecret,email,delete,hassip,hasiax,dahdichan,hasmanager,nat,"
       "dtmfmode,hasagent,callwaiting,videosupport,transport,encryption,srtpcapable,disallow,allow,"
       "callgroup,pickupgroup of extension 101.\n"
       "Would add extension 300.\n1 extension would be replaced.\n"
       "1 extension would be added.\n",
       0},
  };
  for (const check& c : checks) {
    SCOPED_TRACE(c.words[1]);
    sandbox box;
    lay_pbx(box, configured_sections(100, 3));
    write_file(box.tmp("up.csv"), upload_line("101", "new") + upload_line("300"));
    // Taken after the setup and before the request, so the comparison below covers the sandbox's
    // files as a whole and not just the configuration. The findings are expected on standard
    // output instead.
    const auto before = box.files();
    const run_result result = box.run(c.words);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(box.files(), before);
  }
}

// A remove or a replace killed at any point leaves the old file or the new
// one whole; the next request leaves no temporary file behind.
TEST_F(ChangeEndToEnd, AKilledRewriteLeavesTheOldFileOrTheNew) {
  sandbox box;
  lay_pbx(box, configured_sections(100, 200));
  // The name shares its beginning with the configuration and its temporary files. Cleaning up
  // after killed rewrites must go by the full temporary prefix, or this file would be deleted with
  // them.
  write_file(box.etc("users_extension.conf.201612"), "an administrator's own copy\n");
  // The fixed seed repeats the same delays on each run of the test, but where a kill lands still
  // depends on the machine's speed.
  std::mt19937 random(20261219);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string before = box.config();
    // Even trials remove 100 to 128 and odd ones replace 151 to 179, so no trial touches a number
    // another one used. Each request thus has a configured section to work on, whether or not
    // earlier ones were killed in time.
    const std::string number = std::to_string(100 + trial);
    std::string expected;
    {
      // A second sandbox starts from the same bytes and runs the request to its end, which gives
      // the one new file that is allowed. It is built anew in each trial, since the shared box
      // carries on from whatever the last kill left.
      sandbox model;  // the same request, not killed
      lay_pbx(model, before);
      write_file(model.tmp("up.csv"), upload_line(std::to_string(150 + trial), "new"));
      model.run(trial % 2 == 0 ? std::vector<std::string>{"--remove", number}
                               : std::vector<std::string>{"--replace", "up.csv"});
      expected = model.config();
    }
    write_file(box.tmp("up.csv"), upload_line(std::to_string(150 + trial), "new"));
    run_options options;
    options.kill_after_us = std::uniform_int_distribution<long long>(0, 4000)(random);
    box.run(trial % 2 == 0 ? std::vector<std::string>{"--remove", number}
                           : std::vector<std::string>{"--replace", "up.csv"},
            options);
    const std::string now = box.config();
    EXPECT_TRUE(now == before || now == expected);
  }
  // A kill between the backup's link and the rename leaves the backup as
  // a second name of the configuration: the tool's own, which does not
  // stop the next rewrite.
  ::unlink(box.etc("users_extension.conf.bak").c_str());
  ASSERT_EQ(
      ::link(box.etc("users_extension.conf").c_str(), box.etc("users_extension.conf.bak").c_str()),
      0);
  const std::string before = box.config();
  // 299 is the last of the 200 sections and outside the numbers used by the trials, so it is still
  // configured here.
  EXPECT_EQ(box.run({"--remove", "299"}).status, 0) << box.run_log();
  // The backup and the configuration were one file a moment ago. The backup must hold the old
  // bytes afterwards, which would fail if the rewrite wrote into the shared file instead of
  // putting a new one in its place.
  EXPECT_EQ(read_file(box.etc("users_extension.conf.bak")), before);
  EXPECT_EQ(read_file(box.etc("users_extension.conf.201612")), "an administrator's own copy\n");
  for (const auto& [name, state] : snapshot(box.etc())) {
    EXPECT_NE(name.rfind("users_extension.conf.bulk_users-", 0), 0u) << name;
  }
}

// An undo after a killed append cuts only a whole recorded request: the
// torn section is cut first, and what stands then must be what the
// journal recorded.
TEST_F(ChangeEndToEnd, AnUndoAfterAKilledAppendCutsOnlyARecordedRequest) {
  std::mt19937 random(20261220);
  for (int trial = 0; trial < 15; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    sandbox box;
    const std::string before = configured_sections(100, 2);
    lay_pbx(box, before);
    ASSERT_EQ(box.run({"300", "2", "local", "pw"}).status, 0);
    const std::string recorded = box.config();
    run_options options;
    options.kill_after_us = std::uniform_int_distribution<long long>(0, 6000)(random);
    // Asks for 400 to 699. A kill partway can leave some of these sections whole in the file while
    // the journal still describes the request for 300 and 301.
    box.run({"400", "300", "local", "pw"}, options);
    const std::string killed = box.config();
    const run_result undo = box.run({"--undo"});
    if (undo.status == 0) {
      // The killed request either added nothing whole, or completed and
      // was recorded itself.
      EXPECT_TRUE(box.config() == before || box.config() == recorded) << box.run_log();
    } else {
      EXPECT_EQ(box.run_log(), CHANGED);
      // On refusal whole sections of the killed request may remain after the recorded text. The
      // recorded text must still be the start of the file, so neither the kill nor the refused
      // undo harmed what was there before.
      EXPECT_TRUE(box.config().rfind(recorded, 0) == 0);
    }
    for (const auto& [name, state] : snapshot(box.etc())) {
      EXPECT_EQ(name.find(".bulk_users-"), std::string::npos) << "a journal's temporary file";
    }
  }
}

}  // namespace
}  // namespace bulk_users::testing
