#include <sys/stat.h>
#include <unistd.h>

#include "e2e/e2e_case.h"

namespace bulk_users::testing {
namespace {

class UploadImportEndToEnd : public end_to_end {};

const char* const SUCCESS = "Other extensions have been added successfully!\n";
const char* const NOTHING_ADDED = "No extensions have been added, please check it.\n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// An upload line with the given fullname (field 9) and email (field 13).
std::string line_with_names(const std::string& number, const std::string& fullname,
                            const std::string& email) {
  return number + std::string(9, ',') + fullname + ",pw,,," + email + std::string(19, ',') + "\n";
}

std::string section_with_names(const std::string& number, const std::string& fullname,
                               const std::string& email) {
  return replaced(
      replaced(upload_section(number), "fullname = \n", "fullname = " + fullname + "\n"),
      "\nemail = \n", "\nemail = " + email + "\n");
}

std::string without_lf(const std::string& line) { return line.substr(0, line.size() - 1); }

std::string comment_lines(int count) { return repeat("# a comment\n", count); }

std::string comment_notices(int count) {
  std::string out;
  char line[64];
  for (int n = 1; n <= count; ++n) {
    std::snprintf(line, sizeof line, "Line %3d: first char is # or ;\n", n);
    out += line;
  }
  return out;
}

const char* const WORKED_EXAMPLE_LINE =
    "201,yes,201,friend,,yes,2,dynamic,office,Front Desk,,yes,,,no,yes,no,,no,,rfc2833,no,yes,,"
    "udp,no,no,all,ulaw;alaw;g729,0.0.0.0/0.0.0.0,10.0.0.0/255.0.0.0,1;3,\n";

const char* const WORKED_EXAMPLE_SECTION =
    "\n\n[201]\ncid_number = 201\ntransfer = yes\nmailbox = 201\ntype = friend\nqualify = yes\n"
    "hasdirectory = yes\ncall-limit = 2\nhost = dynamic\ncallgroup  = 1,3\npickupgroup  = 1\n"
    "context = DLPN_office\nfullname = Front Desk\nsecret = {PASSWORD}\nhasvoicemail = yes\n"
    "vmsecret = \nemail = \ndelete = no\nhassip = yes\nhasiax = no\ndahdichan = \n"
    "hasmanager = no\nnat = yes\ndtmfmode = rfc2833\nhasagent = no\ncallwaiting = yes\n"
    "videosupport = no\ntransport = udp\nencryption = no\nsrtpcapable = no\ndisallow = all\n"
    "allow = ulaw,alaw,g729\ndeny = 0.0.0.0/0.0.0.0\npermit = 10.0.0.0/255.0.0.0\n";

TEST_F(UploadImportEndToEnd, LinesAreCheckedAndImported) {
  const std::string existing = configured_sections(100, 2);
  const std::string titles = "number" + repeat(",title", 32) + "\n";
  const std::string long_text(600, 'z');
  const std::string mixed = "# header comment\n" + upload_line("301") + "302" +
                            std::string(31, ',') + "\n" +           // 32 pieces
                            "303" + std::string(33, ',') + "x\n" +  // 34 pieces
                            "304" + std::string(34, ',') + "y\n" +  // 35 pieces
                            upload_line("") + upload_line(" 30 2") + upload_line("3a0") +
                            upload_line(" a") + upload_line("100") + upload_line("0100") +
                            upload_line("301") + titles + "\n" + long_text + "\n" + "x,y\n";
  const std::string last_line_without_lf = without_lf(upload_line("301")) + "2";
  const std::string three_hundred_f(300, 'f');
  const std::string three_hundred_a(300, 'a');
  const e2e_case cases[] = {
      {.name = "empty file",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", ""}},
       .log = NOTHING_ADDED,
       .status = 255},
      {.name = "comment lines only",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", "#one\n;two\n"}},
       .out = comment_notices(2),
       .log = NOTHING_ADDED,
       .status = 255},
      {.name = "a blank before # is no comment",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", " #x\n"}},
       .out = "tmp0= #x\n",
       .log = "Line   1:informations of extension have no 33 data fileds, please check it.\n" +
              std::string(NOTHING_ADDED),
       .status = 255},
      {.name = "a blank line stays silent",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", "\n"}},
       .out = "tmp0=\n",
       .log = NOTHING_ADDED,
       .status = 255},
      {.name = "a line that begins with NUL is not blank and takes its line number",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", std::string("\0,1,2\n", 6) + "a,b\n"}},
       .out = "tmp0=b\n",
       .log = "Line   1:informations of extension have no 33 data fileds, please check it.\n"
              "Line   2:informations of extension have no 33 data fileds, please check it.\n" +
              std::string(NOTHING_ADDED),
       .status = 255},
      {.name = "every kind of line, with its line number",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", mixed}},
       .out = "Line   1: first char is # or ;\n"
              "tmp0=\ntmp0=\ntmp0=x\ntmp0=\ntmp0=\ntmp0=\ntmp0=\ntmp0=\ntmp0=\ntmp0=\ntmp0=title\n"
              "tmp0=\ntmp0=" +
              long_text + "\ntmp0=y\n",
       .log = "Line   3:informations of extension have no 33 data fileds, please check it.\n"
              "Line   4:informations of extension have no 33 data fileds, please check it.\n"
              "Line   5:informations of extension have no 33 data fileds, please check it.\n"
              "Line   6:Extension NO is empty, please check it.\n"
              "Line   7:Your extension number( 30 2) is not digit, please check it.\n"
              "Line   8:Your extension number(3a0) is not digit, please check it.\n"
              "Line   9:Your extension number( a) is not digit, please check it.\n"
              "Line  10:Extension NO.(100) is already existed, please check it.\n"
              "Line  12:Extension NO.(301) is already existed, please check it.\n"
              "Line  13:Your extension number(number) is not digit, please check it.\n"
              "Line  15:informations of extension have no 33 data fileds, please check it.\n"
              "Line  16:informations of extension have no 33 data fileds, please check it.\n" +
              std::string(SUCCESS),
       .appended = upload_section("301") + upload_section("0100")},
      {.name = "a last line without LF: its trace has no line end",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", upload_line("302") + last_line_without_lf}},
       .out = "tmp0=\ntmp0=2",
       .log = SUCCESS,
       .appended = upload_section("302") +
                   replaced(upload_section("301"), "pickupgroup  = 1", "pickupgroup  = 2")},
      {.name = "a last line ending in a comma has an empty field 32",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", without_lf(upload_line("302"))}},
       .log = SUCCESS,
       .appended = upload_section("302")},
      {.name = "an empty secret gets a random password",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", upload_line("301", "")}},
       .out = "tmp0=\n",
       .log = SUCCESS,
       .appended = upload_section("301", "{PASSWORD}")},
      {.name = "the worked example",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", WORKED_EXAMPLE_LINE}},
       .out = "tmp0=\n",
       .log = SUCCESS,
       .appended = WORKED_EXAMPLE_SECTION},
      {.name = "a semicolon in a value is escaped",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", line_with_names("301", "Desk ;-- x", "a;b")}},
       .out = "tmp0=\n",
       .log = SUCCESS,
       .appended = section_with_names("301", "Desk \\;-- x", "a\\;b")},
      {.name = "a line of 256 to 499 characters is imported whole",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv",
                    line_with_names("301", std::string(250, 'n'), std::string(200, 'e'))}},
       .out = "tmp0=\n",
       .log = SUCCESS,
       .appended = section_with_names("301", std::string(250, 'n'), std::string(200, 'e'))},
      {.name = "a field longer than 255 characters refuses its line",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", line_with_names("301", three_hundred_f, "") + upload_line("302")}},
       .out = "tmp0=\ntmp0=\n",
       .log = "Line   1:field 9 is longer than 255 characters, please check it.\n" +
              std::string(SUCCESS),
       .appended = upload_section("302")},
      {.name = "a long field 0 is quoted whole",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv", upload_line(three_hundred_a)}},
       .out = "tmp0=\n",
       .log = "Line   1:Your extension number(" + three_hundred_a +
              ") is not digit, please check it.\n" + NOTHING_ADDED,
       .status = 255},
      {.name = "lines that would add nothing take no place",
       .words = {"up.csv"},
       .config_before = existing,
       .uploads = {{"up.csv",
                    comment_lines(600) + upload_line("100") + repeat(upload_line("301"), 3)}},
       .out = comment_notices(600) + "tmp0=\ntmp0=\ntmp0=\ntmp0=\n",
       .log = "Line 601:Extension NO.(100) is already existed, please check it.\n"
              "Line 603:Extension NO.(301) is already existed, please check it.\n"
              "Line 604:Extension NO.(301) is already existed, please check it.\n" +
              std::string(SUCCESS),
       .appended = upload_section("301")},
      {.name = "as many additions as free places pass",
       .words = {"up.csv"},
       .config_before = configured_sections(1000, 499),
       .uploads = {{"up.csv", upload_line("301")}},
       .out = "tmp0=\n",
       .log = SUCCESS,
       .appended = upload_section("301")},
      {.name = "one more refuses the whole file",
       .words = {"up.csv"},
       .config_before = configured_sections(1000, 499),
       .uploads = {{"up.csv", upload_line("301") + upload_line("302") + upload_line("303")}},
       .log = "More than 2 of your upload file,the maximum of 500 extensions in your pbx,please "
              "check it \n",
       .status = 255},
      {.name = "a missing upload file",
       .words = {"none.csv"},
       .config_before = existing,
       .out = "File: /tmp/none.csv is not open ,fail.\n",
       .log = "none.csv is not open,fail!\n",
       .status = 255},
  };
  for (const auto& c : cases) run_case(c);
}

// The converter runs by its absolute path and in a fixed environment: a
// dos2unix planted on the caller's PATH never runs as root.
TEST_F(UploadImportEndToEnd, TheRealConverterRunsWhateverThePath) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  const std::string crlf = without_lf(upload_line("301")) + "\r\n" + "\r\n" + "#c\r\n";
  write_file(box.tmp("up.csv"), crlf);
  ::mkdir(box.tmp("trap").c_str(), 0755);
  write_file(box.tmp("trap/dos2unix"), "#!/bin/sh\necho trapped > /tmp/trapped\n");
  ::chmod(box.tmp("trap/dos2unix").c_str(), 0755);
  const run_result result = box.run({"up.csv"}, search_path("/tmp/trap"));
  EXPECT_FALSE(file_exists(box.tmp("trapped")));
  EXPECT_EQ(result.out, "tmp0=\ntmp0=\nLine   3: first char is # or ;\n");
  EXPECT_EQ(box.run_log(), SUCCESS);
  EXPECT_EQ(box.config(), upload_section("301"));
  EXPECT_EQ(read_file(box.tmp("up.csv")), crlf);  // converted in a private copy
  EXPECT_EQ(result.status, 0);
}

TEST_F(UploadImportEndToEnd, NamesThatLeaveTheUploadDirectoryAreRefused) {
  const std::string victim_bytes = without_lf(upload_line("301")) + "\r\n";
  for (const std::string name : {"../etc/asterisk/victim.csv", "../x", "a/b", ".", "..", ""}) {
    SCOPED_TRACE("name '" + name + "'");
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.etc("victim.csv"), victim_bytes);
    const run_result result = box.run({name});
    EXPECT_EQ(result.out, "File: /tmp/" + name + " is not open ,fail.\n");
    EXPECT_EQ(box.run_log(), name + " is not open,fail!\n");
    EXPECT_EQ(read_file(box.etc("victim.csv")), victim_bytes);
    EXPECT_FALSE(file_exists(box.etc("users_extension.conf")));
    EXPECT_EQ(result.status, 255);
  }
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  const std::string long_name(237, 'n');
  write_file(box.tmp(long_name), upload_line("301"));
  EXPECT_EQ(box.run({long_name}).out, "File: /tmp/" + long_name + " is not open ,fail.\n");
}

TEST_F(UploadImportEndToEnd, FifosAndSymlinksAreRefusedWithoutHanging) {
  const std::string victim_bytes = without_lf(upload_line("301")) + "\r\n";
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "symlink");
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.etc("victim.csv"), victim_bytes);
    if (fifo) {
      ASSERT_EQ(::mkfifo(box.tmp("up.csv").c_str(), 0666), 0);
    } else {
      ASSERT_EQ(::symlink("/etc/asterisk/victim.csv", box.tmp("up.csv").c_str()), 0);
    }
    const run_result result = box.run({"up.csv"});
    EXPECT_EQ(result.out, "File: /tmp/up.csv is not open ,fail.\n");
    EXPECT_EQ(box.run_log(), "up.csv is not open,fail!\n");
    EXPECT_EQ(read_file(box.etc("victim.csv")), victim_bytes);
    EXPECT_EQ(result.status, 255);
  }
}

TEST_F(UploadImportEndToEnd, APlantedNumberListSymlinkLeavesItsTargetAlone) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), configured_sections(100, 2));
  write_file(box.etc("victim"), "keep\n");
  ASSERT_EQ(::symlink("/etc/asterisk/victim", box.tmp("users_number").c_str()), 0);
  write_file(box.tmp("up.csv"), upload_line("100") + upload_line("301"));
  const run_result result = box.run({"up.csv"});
  EXPECT_EQ(read_file(box.etc("victim")), "keep\n");
  struct stat st;
  ASSERT_EQ(::lstat(box.tmp("users_number").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(box.tmp("users_number")), "100\n101\n");
  EXPECT_EQ(box.run_log(), "Line   1:Extension NO.(100) is already existed, please check it.\n" +
                               std::string(SUCCESS));
  EXPECT_EQ(result.status, 0);
}

TEST_F(UploadImportEndToEnd, TheShippedTemplateImportsAsItStands) {
  run_case(
      {.name = "the upload template",
       .words = {"template.csv"},
       .uploads = {{"template.csv", read_file(BULK_USERS_UPLOAD_TEMPLATE)}},
       .out = "Line   1: first char is # or ;\ntmp0=\n",
       .log = SUCCESS,
       .appended = replaced(replaced(WORKED_EXAMPLE_SECTION,
                                     "deny = 0.0.0.0/0.0.0.0\npermit = 10.0.0.0/255.0.0.0\n", ""),
                            "email = \n", "email = desk@example.com\n")});
}

}  // namespace
}  // namespace bulk_users::testing
