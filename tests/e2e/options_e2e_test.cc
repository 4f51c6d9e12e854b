// The options: --help and --version, --check and --export. None of them
// creates, writes or empties a file; --export writes the PBX back out as an
// upload file that imports as the same sections.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "asterisk_reader.h"
#include "e2e/e2e_case.h"

namespace bulk_users::testing {
namespace {

class OptionsEndToEnd : public end_to_end {};

// The two closing reports of an adding run. A check does not print them, so the comparison of
// check and run below cuts them from the log.
const char* const SUCCESS = "Other extensions have been added successfully!\n";
const char* const NOTHING_ADDED = "No extensions have been added, please check it.\n";

// The 33 columns in upload order. Counted from 0, their positions are the keys of FORMED_VALUES:
// transfer is 1, deny is 29. The import passes over a line that begins with #, so an export can be
// uploaded with its header in place.
const char* const HEADER =
    "#extension,transfer,mailbox,type,qualify,hasdirectory,call-limit,host,dialrule,fullname,"
    "secret,hasvoicemail,vmsecret,email,delete,hassip,hasiax,dahdichan,hasmanager,nat,dtmfmode,"
    "hasagent,callwaiting,videosupport,transport,encryption,srtpcapable,disallow,allow,deny,"
    "permit,callgroup,pickupgroup\n";

// A sandbox as a PBX in use has it: settings, extensions, an old run log,
// an old number list and an upload waiting.
void fill(const sandbox& box, const std::string& config, const std::string& upload = "") {
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), config);
  ::mkdir(box.www("log").c_str(), 0755);
  // The old log and number list hold text that a real run would not leave, so an option that
  // emptied or rewrote either file would be noticed.
  write_file(box.www("log/bulk_users.log"), "last report\n");
  write_file(box.tmp("users_number"), "stale\n");
  // An empty argument stands for a default upload, a line for 301 and a blank line ending in CR
  // LF. The CR gives a conversion done in place something to change, which the comparison of files
  // would show. An upload that is really empty cannot be asked for here.
  write_file(box.tmp("up.csv"), upload.empty() ? upload_line("301") + "\r\n" : upload);
}

// The defaults are a PBX with 100 and 101 configured, the default upload, and status 0, so a row
// names only what differs. The rows use designated initializers, which must keep the order of
// these fields.
struct option_case {
  const char* name;
  std::vector<std::string> words;
  std::string config = configured_sections(100, 2);
  std::string upload = "";
  std::string out;
  int status = 0;
};

// Runs an option in a sandbox filled as fill() does, through the common
// runner: exact stdout and stderr, the status, every file as it was.
void run_option_case(const option_case& c) {
  // Repeats by hand the upload default, the old log and the number list of fill(), so a change to
  // one has to be made in the other. The old log is the text the run must still find at the end,
  // as changes_nothing is set.
  run_case({.name = c.name,
            .words = c.words,
            .config_before = c.config,
            .uploads = {{"up.csv", c.upload.empty() ? upload_line("301") + "\r\n" : c.upload},
                        {"users_number", "stale\n"}},
            .out = c.out,
            .status = c.status,
            .log_before = "last report\n",
            .changes_nothing = true});
}

// The help text is compared to the letter, so a new option or a reworded line has to be entered
// here too. Words after --version are ignored and do not lead to a usage line.
TEST_F(OptionsEndToEnd, HelpAndVersionTouchNoFile) {
  const option_case cases[] = {
      {.name = "--help",
       .words = {"--help"},
       .out = "Usage: bulk_users UPLOAD-NAME\n"
              "       bulk_users START COUNT DIAL-RULE [PASSWORD]\n\n"
              "Adds SIP extensions to /etc/asterisk/users_extension.conf, one section each:\n"
              "from the upload /tmp/UPLOAD-NAME, one extension a line in 33 columns, or\n"
              "COUNT numbers from START with the context DLPN_DIAL-RULE and PASSWORD, or a\n"
              "random password each. Numbers already configured are refused, the PBX holds\n"
              "500 extensions at most, and the run log /www/log/bulk_users.log ends with the\n"
              "result. Run it as root.\n\n"
              "Options, as the first word only:\n"
              "  --help                 show this text\n"
              "  --version              show the package version\n"
              "  --check WORDS...       show what the request WORDS would do, changing nothing\n"
              "  --summary [--check] WORDS...\n"
              "                         run the request WORDS (or check it), then write what it\n"
              "                         did on standard output as one JSON object\n"
              "  --export               write the configured extensions as an upload file\n"
              "  --export-pjsip         write the SIP extensions as pjsip_wizard.conf sections\n"
              "  --undo                 remove what the last request added, if nothing changed "
              "since\n"
              "  --remove NUMBER...     remove extensions: numbers, or ranges FIRST-LAST\n"
              "  --replace UPLOAD-NAME  import the upload, rewriting extensions already "
              "configured\n"
              "  --encoding NAME [--replace] UPLOAD-NAME\n"
              "                         read the upload in the code page NAME (as iconv names "
              "it)\n"
              "  --reload WORDS...      run the request WORDS, then ask Asterisk to reload what "
              "it\n"
              "                         changed\n"},
      {.name = "--version", .words = {"--version"}, .out = "bulk_users 1.0.0\n"},
      {.name = "--version with more words",
       .words = {"--version", "x"},
       .out = "bulk_users 1.0.0\n"},
  };
  for (const auto& c : cases) run_option_case(c);
}

// With the run log unusable the request has to stop before it touches the configuration: the
// message goes to standard output, the status is 255 and 5 is not added.
TEST_F(OptionsEndToEnd, ASymlinkedRunLogIsRefusedAndItsTargetKept) {
  sandbox box;
  fill(box, configured_sections(100, 2));
  ::unlink(box.www("log/bulk_users.log").c_str());
  write_file(box.etc("victim"), "keep\n");
  // The old log is unlinked first because symlink() fails on a name that exists. The link has to
  // be in place for the test to mean anything, hence the assertion.
  ASSERT_EQ(::symlink("/etc/asterisk/victim", box.www("log/bulk_users.log").c_str()), 0);
  const run_result result = box.run({"5", "1", "local", "pw"});
  EXPECT_EQ(result.out, "File: /www/log/bulk_users.log is not open ,fail.\n");
  EXPECT_EQ(result.status, 255);
  // The target would lose its line if the log were opened through the link and emptied, and would
  // gain text if it were appended to.
  EXPECT_EQ(read_file(box.etc("victim")), "keep\n");
  EXPECT_EQ(box.config(), configured_sections(100, 2));
}

// --check WORDS: the run log's lines but the report, what would be added,
// and how many; every file as it was, the upload included.
TEST_F(OptionsEndToEnd, CheckShowsWhatARunWouldDoAndChangesNothing) {
  // The same text as the default configuration of the rows; it serves the sandbox after the table.
  const std::string existing = configured_sections(100, 2);
  // Messages about refused lines come first, then the numbers that would be added, then their
  // count. The range from 99 with count 4 meets 100, so 99, 101 and 102 remain. The maximum
  // refuses a request whole: with 499 configured one place is free, and a request for two adds
  // none, not one. Status 255 goes with a count of 0 throughout.
  const option_case cases[] = {
      {.name = "an upload",
       .words = {"--check", "up.csv"},
       .upload = upload_line("301") + upload_line("100") + upload_line("3x") + "\r\n" +
                 upload_line("302", ""),
       .out = "Line   2:Extension NO.(100) is already existed, please check it.\n"
              "Line   3:Your extension number(3x) is not digit, please check it.\n"
              "Would add extension 301.\nWould add extension 302.\n"
              "2 extensions would be added.\n"},
      {.name = "a CR LF upload is read converted",
       .words = {"--check", "up.csv"},
       .upload = std::string("301") + std::string(32, ',') + "\r\n#c\r\n",
       .out = "Would add extension 301.\n1 extension would be added.\n"},
      {.name = "a range",
       .words = {"--check", "99", "4", "local"},
       .config = configured_sections(100, 1),
       .out = "Extension NO.(100) is already existed, please check it.\n"
              "Would add extension 99.\nWould add extension 101.\nWould add extension 102.\n"
              "3 extensions would be added.\n"},
      {.name = "a missing upload",
       .words = {"--check", "none.csv"},
       .out = "none.csv is not open,fail!\n0 extensions would be added.\n",
       .status = 255},
      {.name = "an upload past the free places",
       .words = {"--check", "up.csv"},
       .config = configured_sections(1000, 499),
       .upload = upload_line("301") + upload_line("302"),
       .out = "More than 1 of your upload file,the maximum of 500 extensions in your pbx,please "
              "check it \n0 extensions would be added.\n",
       .status = 255},
      {.name = "a range past the free places",
       .words = {"--check", "5", "2", "local"},
       .config = configured_sections(1000, 499),
       .out = "Only 1 more extensions fit in your pbx (the maximum is 500), please check it.\n"
              "0 extensions would be added.\n",
       .status = 255},
      {.name = "a PBX at 500",
       .words = {"--check", "5", "1", "local"},
       .config = configured_sections(1000, 500),
       .out = "PBX have 500 or more than extensions,fail to add extensions in PBX,Please check "
              "it.\n0 extensions would be added.\n",
       .status = 255},
      {.name = "a start number that is not digits",
       .words = {"--check", "5a", "1", "local"},
       .out =
           "Your extension number is not digit, please check it.\n0 extensions would be added.\n",
       .status = 255},
      {.name = "a line break in the dial rule",
       .words = {"--check", "5", "1", "lo\ncal"},
       .out = "Your dail-rule or password has a line break, please check it.\n"
              "0 extensions would be added.\n",
       .status = 255},
      {.name = "a password over 255 characters",
       .words = {"--check", "5", "1", "local", std::string(256, 'p')},
       .out = "Your extension number, dail-rule or password is longer than 255 characters, please "
              "check it.\n0 extensions would be added.\n",
       .status = 255},
      {.name = "an upload name that leaves /tmp",
       .words = {"--check", "../etc/asterisk/users_general.ini"},
       .out = "../etc/asterisk/users_general.ini is not open,fail!\n0 extensions would be added.\n",
       .status = 255},
      {.name = "an upload whose lines are all refused",
       .words = {"--check", "up.csv"},
       .upload = "a;b\n" + upload_line("100") + std::string(300, 'x') + "," + upload_line("302"),
       .out = "Line   1:informations of extension have no 33 data fileds, please check it.\n"
              "Line   2:Extension NO.(100) is already existed, please check it.\n"
              "Line   3:informations of extension have no 33 data fileds, please check it.\n"
              "0 extensions would be added.\n",
       .status = 255},
      {.name = "no words",
       .words = {"--check"},
       .out = "Usage: bulk_users --check WORDS...\n",
       .status = 255},
  };
  for (const auto& c : cases) run_option_case(c);
  // A missing users_general.ini has no field in option_case, so this case sets up its own sandbox
  // and removes the file after fill(). The check reports it as a run would, although it writes no
  // section.
  sandbox box;
  fill(box, existing);
  ::unlink(box.etc("users_general.ini").c_str());
  const run_result result = box.run({"--check", "5", "1", "local"});
  EXPECT_EQ(
      result.out,
      "File: USER_CONFIG_GENERAL_FILE is not open ,fail,Exit.\n0 extensions would be added.\n");
  EXPECT_EQ(result.status, 255);
}

// Random requests of every kind, each run once as a check and once for
// real on the same files: the check says what the run then did.
TEST_F(OptionsEndToEnd, CheckAndRunAgreeOnGeneratedRequests) {
  // The fixed seed makes a failing trial come back on the next run. The standard fixes the numbers
  // mt19937 gives, and taking a remainder avoids the distribution classes, whose results differ
  // between libraries.
  std::mt19937 random(1218);
  // Gives 0 to n - 1, so n must be above 0.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Lines the import skips or refuses, kept as text. "fields" is a mark, not a line: the loop
  // below puts a line with a varying number of commas in its place.
  const std::vector<std::string> kinds = {"", "#c", "\n", "a;b;c", " 30 1", "3x0", ",,", "fields"};
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // One trial in three starts with 495 to 500 sections, so that the maximum comes into play; the
    // others start with 0 to 4, from number 100 on.
    const std::string config = configured_sections(100, pick(3) == 0 ? 495 + pick(6) : pick(5));
    std::vector<std::string> words;
    std::string upload;
    if (pick(2) == 0) {
      // Starts from 95 to 114 run into the configured numbers often. The count goes from -1 to 7,
      // so requests for nothing occur as well.
      words = {std::to_string(95 + pick(20)), std::to_string(pick(9) - 1), "local"};
      // Half of the ranges have a fourth word, which is either a plain password or a single blank.
      if (pick(2) == 0) words.push_back(pick(2) == 0 ? "pw" : " ");
      if (pick(8) == 0) words[0] += "a";
    } else {
      // One upload in ten names a file that is not there.
      words = {pick(10) == 0 ? "none.csv" : "up.csv"};
      // From 0 to 11 lines. With 0 the upload stays empty and fill() writes its default line for
      // 301 instead, in both sandboxes.
      for (int line = pick(12); line > 0; --line) {
        // There are 8 kinds and 4 more values to draw, so 4 lines in 12 are well formed.
        const int kind = pick(static_cast<int>(kinds.size()) + 4);
        if (kind >= static_cast<int>(kinds.size())) {
          // Twelve numbers from 98 to 109 make repeats within one upload likely, as well as
          // clashes with configured sections.
          upload += upload_line(std::to_string(98 + pick(12)), pick(3) == 0 ? "" : "pw");
        } else if (kinds[static_cast<std::size_t>(kind)] == "fields") {
          // A line of 30 to 34 commas has 31 to 35 fields. Just 32 commas make the 33 fields an
          // upload line needs, so both sides of that bound are met.
          upload.append("1").append(static_cast<std::size_t>(30 + pick(5)), ',').append("\n");
        } else {
          upload += kinds[static_cast<std::size_t>(kind)] + "\n";
        }
      }
    }
    // Check and run each have their own sandbox with the same files, so nothing the check might
    // leave behind can influence the run it is compared with.
    sandbox checked;
    sandbox run;
    fill(checked, config, upload);
    fill(run, config, upload);
    std::vector<std::string> check_words = {"--check"};
    check_words.insert(check_words.end(), words.begin(), words.end());
    const run_result check = checked.run(check_words);
    const run_result real = run.run(words);

    // Every line of the run's log but its report.
    std::string expected = run.run_log();
    // The report is looked for at the very end of the log and cut there. A log that ends in a
    // refusal has no report and is kept whole.
    for (const std::string report : {SUCCESS, NOTHING_ADDED}) {
      if (expected.size() >= report.size() &&
          expected.compare(expected.size() - report.size(), report.size(), report) == 0) {
        expected.erase(expected.size() - report.size());
      }
    }
    int added = 0;
    // Relies on an adding run leaving the old text as it is and writing after it, so that what
    // lies past the old length is new.
    const std::string appended = run.config().substr(config.size());
    // Each new section begins with a blank line and its name in brackets. For "\n\n[301]" found at
    // 0 the number starts at 3 and the bracket closes at 6, which leaves 6 - 0 - 3 = 3 characters,
    // "301".
    for (std::size_t at = appended.find("\n\n["); at != std::string::npos;
         at = appended.find("\n\n[", at + 1)) {
      expected +=
          "Would add extension " + appended.substr(at + 3, appended.find(']', at) - at - 3) + ".\n";
      ++added;
    }
    // Only a count of 1 takes the singular; 0 is written "0 extensions".
    expected += added == 1 ? std::string("1 extension would be added.\n")
                           : std::to_string(added) + " extensions would be added.\n";
    EXPECT_EQ(check.out, expected);
    EXPECT_EQ(check.status, real.status);
  }
}

// Values of the columns whose form Asterisk's parsers fix, by field; the
// others (fullname, dialrule, secret, email, dahdichan) take any text.
const std::map<int, std::vector<std::string>> FORMED_VALUES = {
    {1, {"", "yes", "No"}},          {2, {"", "00491701234567", "30@office"}},
    {3, {"", "friend", "PEER"}},     {4, {"", "yes", "2000"}},
    {5, {"", "TRUE", "off"}},        {6, {"", "4"}},
    {7, {"", "dynamic", "10.0.0.9"}}, {11, {"", "y", "0"}},
    {12, {"", "0214"}},              {14, {"", "no"}},
    {15, {"", "yes"}},               {16, {"", "no"}},
    {18, {"", "no"}},                {19, {"", "\"force_rport,comedia\"", "never"}},
    {20, {"", "rfc2833", "INFO"}},   {21, {"", "no"}},
    {22, {"", "on"}},                {23, {"", "always"}},
    {24, {"", "udp", "\"tcp,tls\""}},    {25, {"", "no"}},
    {26, {"", "yes"}},               {27, {"", "all"}},
    {28, {"", "ulaw;alaw;g729"}},    {29, {"", "10.0.0.0/255.0.0.0"}},
    {30, {"", "10.0.0.0/255.0.0.0"}}, {31, {"", "1;3-5", "63"}},
    {32, {"", "0-63", "2"}},
};

// An upload line of generated fields: every shape the import accepts.
std::string generated_upload_line(std::mt19937& random, int number) {
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Used for columns that take any text. The empty value stands three times so that it is drawn
  // more often. Others are hard to carry through a configuration file: a semicolon begins a
  // comment in Asterisk, ";--" and "--;" enclose a longer one, and a backslash at the end could
  // join what follows it. 255 characters is the longest value that is accepted.
  const std::vector<std::string> values = {"",
                                           "",
                                           "",
                                           "yes",
                                           "no",
                                           "friend",
                                           "a;b",
                                           "a\\;b",
                                           "x\\",
                                           "Front Desk",
                                           " spaced ",
                                           "ulaw;alaw;g729",
                                           "10.0.0.0/255.0.0.0",
                                           ";;",
                                           "--;",
                                           ";--",
                                           "p@ss=w0rd",
                                           std::string(255, 'z'),
                                           "é",
                                           "#x",
                                           "[1]"};
  std::string line = std::to_string(number);
  // Column 0 is the number, written above, so k runs over the other 32 columns and matches the
  // keys of FORMED_VALUES.
  for (int k = 1; k < 33; ++k) {
    const auto formed = FORMED_VALUES.find(k);
    const std::vector<std::string>& from = formed == FORMED_VALUES.end() ? values : formed->second;
    std::string value = from[static_cast<std::size_t>(pick(static_cast<int>(from.size())))];
    if (k == 29 && pick(2) == 0) value.clear();  // deny and permit present and absent
    // Values go in as they are. One that contains a comma has to bring its own quotes, as
    // "tcp,tls" does in FORMED_VALUES, or the line would have more than 33 fields.
    line += "," + value;
  }
  return line + "\n";
}

// Imports a generated upload in one sandbox, exports it and imports the export in another. Neither
// has a configuration beforehand, so the two files hold nothing but imported sections and can be
// compared as whole texts.
TEST_F(OptionsEndToEnd, AnExportImportsAsTheSameSections) {
  std::mt19937 random(20261218);
  for (int trial = 0; trial < 25; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::string upload;
    // The bound is at least 1, so there is no trial without a line. Numbers count up from 300 and
    // do not repeat, so no line is refused as a duplicate.
    for (int n = 0; n < 1 + static_cast<int>(random() % 40); ++n) {
      upload += generated_upload_line(random, 300 + n);
    }
    sandbox first;
    write_file(first.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(first.tmp("up.csv"), upload);
    ASSERT_EQ(first.run({"up.csv"}).status, 0) << first.run_log();
    const run_result exported = first.run({"--export"});
    ASSERT_EQ(exported.status, 0);
    ASSERT_EQ(exported.out.compare(0, std::string(HEADER).size(), HEADER), 0);

    sandbox second;
    write_file(second.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(second.tmp("up.csv"), exported.out);
    ASSERT_EQ(second.run({"up.csv"}).status, 0);
    // Equal bytes mean that quotes, backslashes, semicolons and blanks came through the export and
    // the second import unchanged.
    EXPECT_EQ(second.config(), first.config());
  }
}

// std::tolower is undefined for negative values other than EOF, and char may be signed, so each
// byte passes through unsigned char first.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Ranges write the template form from a site's own settings lines; their
// export imports as full sections in which Asterisk reads every key alike.
TEST_F(OptionsEndToEnd, AnExportOfGeneratedSectionsKeepsWhatAsteriskReads) {
  sandbox first;
  // Settings as a site may write them by hand: a key in capitals, uneven blanks around the equals
  // sign and a comment after a value. The export has to carry what they mean, not how they are
  // spelled.
  write_file(first.etc("users_general.ini"),
             "TYPE=friend\nhost = dynamic\nhasvoicemail=no ; none here\nnat = force_rport\n"
             "dtmfmode = info\nallow = ulaw,alaw\n");
  ASSERT_EQ(first.run({"500", "5", "office"}).status, 0);
  // Adds 0700 to 0702. The leading zero and the semicolon in the password both have to survive the
  // export.
  ASSERT_EQ(first.run({"0700", "3", "front", "s;cret"}).status, 0);
  const run_result exported = first.run({"--export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  sandbox second;
  // With empty general settings the second PBX has nothing of its own to fill a gap, so a value
  // missing from the export shows up as a difference.
  write_file(second.etc("users_general.ini"), "");
  write_file(second.tmp("up.csv"), exported.out);
  ASSERT_EQ(second.run({"up.csv"}).status, 0);
  // The texts of the two configurations differ by design, so both are read by Asterisk's rules and
  // the results are compared.
  const asterisk_view original = read_as_asterisk(first.config());
  const asterisk_view again = read_as_asterisk(second.config());
  // Ends the test on a difference, as the loop below uses the same index for both lists.
  ASSERT_EQ(again.sections.size(), original.sections.size());
  for (std::size_t i = 0; i < original.sections.size(); ++i) {
    EXPECT_EQ(again.sections[i].name, original.sections[i].name);
    // Serves as a set: the keys of both sections in lower case, with the mapped values left empty.
    // Taking both sides finds a key the export lost as well as one it added.
    std::map<std::string, std::string> keys;
    for (const auto& section : {original.sections[i], again.sections[i]}) {
      for (const auto& [key, value] : section.values) keys[lower(key)];
    }
    // The last line with the key wins, whatever its case. A key that is absent gives an empty
    // text, so absent and empty count as the same.
    const auto value_of = [](const asterisk_section& section, const std::string& key) {
      std::string value;
      for (const auto& [k, v] : section.values) {
        if (lower(k) == key) value = v;
      }
      return value;
    };
    for (const auto& [key, unused] : keys) {
      EXPECT_EQ(value_of(again.sections[i], key), value_of(original.sections[i], key))
          << "[" << original.sections[i].name << "] " << key;
    }
  }
}

// Each section that cannot be an upload line is left out with one line on standard error saying
// why. The export goes on after it, and the files stay as they were.
TEST_F(OptionsEndToEnd, SectionsAnUploadLineCannotExpressAreNamed) {
  // Follows the faulty section in each row to show that the export does not stop there. DLPN_x
  // comes out as dial rule x.
  const std::string whole = "\n\n[200]\ncid_number = 200\ncontext = DLPN_x\nsecret = s\n";
  struct export_case {
    const char* name;
    std::string config;
    std::string err;
    int status;
  };
  // Leaving out a numbered section gives status 1, since an extension is missing from the export.
  // [general] is named too but is not an extension, so the status stays 0.
  const export_case cases[] = {
      {"a value over 255 characters",
       "[300]\ncid_number = 300\ncontext = DLPN_x\nfullname = " + std::string(256, 'f') + "\n",
       "Section [300] is not exported: its fullname is longer than 255 characters\n", 1},
      {"a line that is not a known key",
       "[300]\ncid_number = 300\ncontext = DLPN_x\nhostname = pbx\n",
       "Section [300] is not exported: the line \"hostname = pbx\" is not a known key\n", 1},
      {"a context without its prefix", "[300]\ncid_number = 300\ncontext = office\n",
       "Section [300] is not exported: its context does not begin with DLPN_\n", 1},
      {"a cid_number that is not the number", "[300]\ncid_number = 301\ncontext = DLPN_x\n",
       "Section [300] is not exported: its cid_number is not its number\n", 1},
      {"no cid_number", "[300]\ncontext = DLPN_x\n",
       "Section [300] is not exported: it has no cid_number\n", 1},
      {"a value Asterisk reads otherwise", "[300]\ncid_number = 300\ncontext = DLPN_x\nqualify = ja\n",
       "Section [300] is not exported: its qualify is not yes, no or a number of milliseconds\n", 1},
      {"a repeated number",
       "[300]\ncid_number = 300\ncontext = DLPN_x\n\n[300]\ncid_number = 300\ncontext = DLPN_y\n",
       "Section [300] is not exported: its number repeats an earlier section's\n", 1},
      {"a section whose name is not a number", "[general]\nallow = all\n",
       "Section [general] is not exported: its name is not a number\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox box;
    fill(box, c.config + whole);
    const auto before = box.files();
    const running_tool tool = box.start({"--export"});
    const run_result result = box.finish(tool);
    EXPECT_EQ(result.status, c.status);
    // In the row with the repeated number the first [300] is sound and is exported with dial rule
    // x; the second, with y, is the one left out. The row for 200 has 8, 2 and 22 commas, 32 in
    // all for 33 columns.
    EXPECT_EQ(result.out, std::string(HEADER) +
                              (c.name == std::string("a repeated number")
                                   ? "300,,,,,,,,x" + std::string(24, ',') + "\n"
                                   : "") +
                              "200,,,,,,,,x,,s" + std::string(22, ',') + "\n");
    // The reasons are on standard error, which keeps standard output a file that can be uploaded
    // as it is.
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(box.files(), before);
  }
}

// A configuration file that is absent and one that is empty give the same result: the header and
// status 0, not an error.
TEST_F(OptionsEndToEnd, AnEmptyOrMissingConfigurationExportsTheHeaderAlone) {
  for (const bool missing : {true, false}) {
    sandbox box;
    fill(box, "");
    if (missing) ::unlink(box.etc("users_extension.conf").c_str());
    const run_result result = box.run({"--export"});
    EXPECT_EQ(result.out, HEADER);
    EXPECT_EQ(result.status, 0);
  }
}

// The test holds the lock in place of a run in progress, changes the configuration while the
// option waits, then lets go. The answer has to show the changed file.
TEST_F(OptionsEndToEnd, CheckAndExportWaitForARunInProgress) {
  for (const char* option : {"--check", "--export"}) {
    SCOPED_TRACE(option);
    sandbox box;
    const std::string before = generated_section("100", "local", "pw");
    fill(box, before);
    // Has to be taken before the tool starts, or the tool could read the configuration and finish
    // without waiting.
    held_lock lock(box);
    run_options at_a_terminal;  // where the request says that it waits
    at_a_terminal.stderr_on_terminal = true;
    running_tool tool = box.start(option == std::string("--check")
                                      ? std::vector<std::string>{option, "101", "2", "local"}
                                      : std::vector<std::string>{option},
                                  at_a_terminal);
    // Once this text appears the tool is known to be waiting. Changing the file earlier would
    // prove nothing, as the tool might not have started yet. After 15 seconds without the text the
    // test fails.
    ASSERT_TRUE(wait_for_terminal_text(tool, "Waiting for another request to finish...\n",
                                       std::chrono::seconds(15)))
        << "the request never said it waits: " << tool.terminal_read;
    // What the run appends before it ends is seen whole.
    write_file(box.etc("users_extension.conf"), before + generated_section("101", "local", "pw"));
    // Comes after the file is written, so the tool cannot get the lock while 101 is still missing.
    lock.release();
    const run_result result = box.finish(tool);
    EXPECT_EQ(result.status, 0) << result.err;
    if (option == std::string("--check")) {
      // The request is for 101 and 102. Had the check read the file before it had the lock, it
      // would have announced both.
      EXPECT_EQ(result.out,
                "Extension NO.(101) is already existed, please check it.\n"
                "Would add extension 102.\n1 extension would be added.\n");
    } else {
      // The line break at the front makes sure that 101 begins a line. The fields after it include
      // dial rule local, the number as the full name, and the secret pw.
      EXPECT_NE(result.out.find("\n101,yes,101,friend,yes,yes,4,dynamic,local,101,pw,"),
                std::string::npos)
          << result.out;
    }
  }
}

}  // namespace
}  // namespace bulk_users::testing
