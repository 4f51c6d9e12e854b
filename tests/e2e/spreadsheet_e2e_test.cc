// Uploads as spreadsheets save them: quoted cells, a header of the columns
// in use, and Windows-1252 text. Exact bytes.
#include <sys/stat.h>

#include "e2e/e2e_case.h"

namespace bulk_users::testing {
namespace {

// Feeds uploads in the shapes spreadsheet programs save them to the bulk_users executable and
// compares its trace, its log and the configuration it leaves with expected bytes. The short cases
// hand an upload and its expected results to run_case. The longer ones drive a sandbox themselves:
// settings and upload are written first, then the tool runs, then its log and configuration are
// read, and later runs in the same sandbox build on what earlier ones left. Expected sections come
// from upload_section where the 33 columns are read by position, and from text without the unnamed
// keys where a header names fewer columns.
class SpreadsheetEndToEnd : public end_to_end {};

// A plain pointer, so an expectation that begins with a string literal has to wrap it in
// std::string before joining them: two pointers cannot be added.
const char* const SUCCESS = "Other extensions have been added successfully!\n";
// Expected together with status 255 where rows were read and none was accepted. A header refused
// as a whole logs its own line in place of this one.
const char* const NOTHING = "No extensions have been added, please check it.\n";

// The full section of a line whose fields are all empty but `set`.
std::string section_with(const std::string& number,
                         const std::vector<std::pair<std::string, std::string>>& set) {
  // The secret starts out empty here, unlike upload_section's default of "pw", so a case that
  // expects a secret has to list it in `set`.
  std::string section = upload_section(number, "");
  for (const auto& [line, value] : set) {
    // The newline before and " = " after the key tie the match to a whole key: "secret" cannot hit
    // the vmsecret line. The group keys are written with two blanks before the sign, so callers
    // pass "callgroup " with one blank of its own.
    const std::size_t at = section.find("\n" + line + " = ");
    // The match begins at the newline before the key, so the search for the line's end has to
    // start one character later or it would find that same newline.
    const std::size_t end = section.find('\n', at + 1);
    // The old value goes with the line, so "callgroup  = 1" becomes "callgroup  = 1,3" and not
    // "1,31". A key that the section lacks leaves `at` at npos, and replace then throws
    // std::out_of_range, which makes a misspelt key fail loudly.
    section.replace(at, end - at, "\n" + line + " = " + value);
  }
  return section;
}

// The section of a header "#extension,dialrule,secret" under
// SAMPLE_GENERAL_SETTINGS.
std::string format_section_of(const std::string& number, const std::string& rule,
                              const std::string& secret) {
  // Compared with generated_section, the lines for mailbox, qualify, callgroup, pickupgroup,
  // fullname, email and dahdichan are absent, not empty. A column that such a header does name
  // needs a line that this text does not have.
  return "\n\n[" + number + "]\ncid_number = " + number +
         "\ntransfer = yes\ntype = friend\nhasdirectory = yes\ncall-limit = 4\n"
         "host = dynamic\ncontext = DLPN_" +
         rule + "\nsecret = " + secret +
         "\nhasvoicemail = yes\nvmsecret = 1234\ndelete = no\nhassip = yes\nhasiax = no\n"
         "hasmanager = no\nnat = no\ndtmfmode = rfc2833\nhasagent = no\ncallwaiting = yes\n"
         "videosupport = no\ntransport = udp\nencryption = no\nsrtpcapable = no\n"
         "disallow = all\nallow = ulaw,alaw\n";
}

// The template's 33 column names.
const char* const COLUMNS[] = {
    "extension",  "transfer",   "mailbox",     "type",     "qualify",     "hasdirectory",
    "call-limit", "host",       "dialrule",    "fullname", "secret",      "hasvoicemail",
    "vmsecret",   "email",      "delete",      "hassip",   "hasiax",      "dahdichan",
    "hasmanager", "nat",        "dtmfmode",    "hasagent", "callwaiting", "videosupport",
    "transport",  "encryption", "srtpcapable", "disallow", "allow",       "deny",
    "permit",     "callgroup",  "pickupgroup"};

// The cells joined by `separator`, each quoted where `quoted`, then `end`.
std::string row_of(const std::vector<std::string>& cells, char separator, bool quoted,
                   const std::string& end) {
  std::string row;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    // The separator goes before each cell but the first, so empty cells at the end still count: 33
    // cells give 32 separators.
    if (k > 0) row += separator;
    // Quotes inside a cell are not doubled here, so with `quoted` set the cells must hold none.
    row += quoted ? "\"" + cells[k] + "\"" : cells[k];
  }
  return row + end;
}

// The column names as a header row. The "#" becomes part of the first cell, so a quoted row starts
// with "#extension" inside the quotes.
std::vector<std::string> header_cells(bool marked) {
  std::vector<std::string> cells(std::begin(COLUMNS), std::end(COLUMNS));
  if (marked) cells[0] = "#" + cells[0];
  return cells;
}

// upload_line's cells: the number and the secret, all else empty.
std::vector<std::string> data_cells(const std::string& number) {
  // The size has to stay equal to the number of names in COLUMNS, or rows would be refused for
  // their field count.
  std::vector<std::string> cells(33);
  cells[0] = number;
  // Index 10 is "secret" in COLUMNS and the cell after upload_line's ten commas. The value is
  // upload_section's default secret, so upload_section(number) is the expected section.
  cells[10] = "pw";
  return cells;
}

// UTF-16LE with a byte order mark, as Excel's "Unicode Text" saves.
std::string utf16_with_bom(const std::string& text) {
  // The bytes FF FE are the mark in little-endian order, which is why the zero byte follows the
  // character in the loop below.
  std::string bytes = "\xff\xfe";
  // Padding with a zero byte is right for ASCII text, which is what the callers pass. The braces
  // append a list of two characters, so the NUL is kept where a C string would end at it.
  for (char c : text) bytes.append({c, '\0'});
  return bytes;
}

// The separator and the header as the programs write them; the line ends
// of the old Macintosh format.
TEST_F(SpreadsheetEndToEnd, SeparatorsHeadersAndLineEndsAreFoundAsSaved) {
  // Traced when the header carries its "#". The row with an unmarked header expects the trace
  // without it.
  const std::string comment_notice = "Line   1: first char is # or ;\n";
  std::vector<std::string> tail_header = header_cells(true);
  std::vector<std::string> tail_row = data_cells("301");
  // Header and row grow to 36 cells, the last three empty, as a sheet saves columns that were once
  // in use. Both must still pass as 33 columns.
  for (int k = 0; k < 3; ++k) {
    tail_header.emplace_back();
    tail_row.emplace_back();
  }
  std::vector<std::string> filled_tail = tail_row;
  // One character in the 36th cell makes the surplus real: the row is refused for its field count,
  // while the header with the same empty tail stays accepted.
  filled_tail.back() = "x";
  // Number 301 yields the same section whatever the separator, the quoting or the line end. What
  // differs is the trace, where a marked header adds its notice and each data row adds one
  // "tmp0=", refused rows included.
  const struct {
    const char* name;
    std::string upload;
    std::string out;
    std::string log;
    std::string appended;
  } rows[] = {
      {"every cell quoted, the header's too",
       row_of(header_cells(true), ',', true, "\n") + row_of(data_cells("301"), ',', true, "\n"),
       comment_notice + "tmp0=\n", SUCCESS, upload_section("301")},
      {"a header without its #",
       row_of(header_cells(false), ',', false, "\r\n") +
           row_of(data_cells("301"), ',', false, "\r\n"),
       "tmp0=\n", SUCCESS, upload_section("301")},
      {"semicolons",
       row_of(header_cells(true), ';', false, "\r\n") +
           row_of(data_cells("301"), ';', false, "\r\n"),
       comment_notice + "tmp0=\n", SUCCESS, upload_section("301")},
      {"semicolons without a header", row_of(data_cells("301"), ';', false, "\n"), "tmp0=\n",
       SUCCESS, upload_section("301")},
      {"tabs in UTF-16 with a byte order mark",
       utf16_with_bom(row_of(header_cells(true), '\t', false, "\r\n") +
                      row_of(data_cells("301"), '\t', false, "\r\n")),
       comment_notice + "tmp0=\n", SUCCESS, upload_section("301")},
      {"empty header cells at the end",
       row_of(tail_header, ',', false, "\r\n") + row_of(tail_row, ',', false, "\r\n") +
           row_of(filled_tail, ',', false, "\r\n"),
       comment_notice + "tmp0=\ntmp0=\n",
       "Line   3:informations of extension have no 33 data fileds, please check it.\n" +
           std::string(SUCCESS),
       upload_section("301")},
      {"line ends of CR alone",
       row_of(header_cells(true), ',', false, "\r") + row_of(data_cells("301"), ',', false, "\r") +
           row_of(data_cells("302"), ',', false, "\r"),
       comment_notice + "tmp0=\ntmp0=\n", SUCCESS, upload_section("301") + upload_section("302")},
  };
  for (const auto& r : rows) {
    run_case({.name = r.name,
              .words = {"up.csv"},
              .uploads = {{"up.csv", r.upload}},
              .out = r.out,
              .log = r.log,
              .appended = r.appended});
  }
}

TEST_F(SpreadsheetEndToEnd, QuotedCellsAreReadAsSpreadsheetsWriteThem) {
  // A comma and doubled quotes in a cell, quoted empty cells, a quote
  // inside a cell that is not quoted.
  const std::string line = "301,,,,,,,,local,\"Smith, \"\"Jo\"\"\",\"pw\",\"\",,a\"b@x" +
                           std::string(17, ',') + ",\"1;3\",\"\"\n";
  // Counting cells from 0, the line has the dial rule at 8, the full name at 9, the secret at 10,
  // the email at 13 and the groups at 31 and 32. The group cell 1;3 is written as "1,3", and the
  // empty quoted pickup group gets the default 1, just as an unquoted empty cell does.
  run_case({.name = "spreadsheet quoting",
            .words = {"up.csv"},
            .uploads = {{"up.csv", line}},
            .out = "tmp0=\n",
            .log = SUCCESS,
            .appended = section_with("301", {{"context", "DLPN_local"},
                                             {"fullname", "Smith, \"Jo\""},
                                             {"secret", "pw"},
                                             {"email", "a\"b@x"},
                                             {"callgroup ", "1,3"},
                                             {"pickupgroup ", "1"}})});
  run_case({.name = "a cell with a line break is one row, refused once; the rows after keep "
                    "the sheet's numbers",
            .words = {"up.csv"},
            .uploads = {{"up.csv", "301,\"two\nlines\",,,,,,,,,pw" + std::string(22, ',') + "\n" +
                                       upload_line("302") + upload_line("3o3")}},
            .out = "tmp0=\ntmp0=\ntmp0=\n",
            .log = "Line   1:A quoted field holds a line break, please check it.\n"
                   "Line   3:Your extension number(3o3) is not digit, please check it.\n" +
                   std::string(SUCCESS),
            .appended = upload_section("302")});
  // The commas do add up to 33 cells here. The letter after the closing quote makes the row
  // malformed, and that is reported with the field count message.
  run_case({.name = "text after a closing quote",
            .words = {"up.csv"},
            .uploads = {{"up.csv", "301,\"a\"b,,,,,,,,,pw" + std::string(22, ',') + "\n"}},
            .out = "tmp0=\n",
            .log = "Line   1:informations of extension have no 33 data fileds, please check it.\n" +
                   std::string(NOTHING),
            .status = 255});
}

TEST_F(SpreadsheetEndToEnd, AHeaderNamesTheColumnsInUse) {
  // The header's names match in any case and with blanks around them, and the "#" may stand before
  // any column that comes first, here Secret. The row for 302 has four cells against five names,
  // so the count it must meet is the header's and not 33.
  run_case({.name = "five columns in another order",
            .words = {"up.csv"},
            .uploads = {{"up.csv",
                         "#Secret,extension, fullname ,DIALRULE,hassip\n"
                         "pw1,301,Ann Lee,local,yes\n"
                         "pw2,302,Bo,local\n"}},
            .out = "Line   1: first char is # or ;\ntmp0=\ntmp0=\n",
            .log = "Line   3:informations of extension have no 5 data fileds, please check it.\n" +
                   std::string(SUCCESS),
            // What the header leaves out is what a range's section has:
            // the settings' lines, and no line where they have no key.
            .appended = "\n\n[301]\ncid_number = 301\ntransfer = yes\ntype = friend\n"
                        "hasdirectory = yes\ncall-limit = 4\nhost = dynamic\n"
                        "context = DLPN_local\nfullname = Ann Lee\nsecret = pw1\n"
                        "hasvoicemail = yes\nvmsecret = 1234\ndelete = no\nhassip = yes\n"
                        "hasiax = no\nhasmanager = no\nnat = no\ndtmfmode = rfc2833\n"
                        "hasagent = no\ncallwaiting = yes\nvideosupport = no\ntransport = udp\n"
                        "encryption = no\nsrtpcapable = no\ndisallow = all\nallow = ulaw,alaw\n"});
  // "Secret" repeats "secret" because case is ignored, and "password" is no column name. Both give
  // the same message with the name as the upload spells it, and the whole upload is refused, the
  // good row below included.
  for (const char* header : {"#extension,secret,Secret\n", "#extension,secret,password\n"}) {
    run_case({.name = header,
              .words = {"up.csv"},
              .uploads = {{"up.csv", std::string(header) + "301,pw,x\n"}},
              .log = std::string("Line   1:Unknown or repeated column (") +
                     (std::string(header).find("password") != std::string::npos ? "password"
                                                                                : "Secret") +
                     ") in the header, please check it.\n",
              .status = 255});
  }
  // The first line is cut out of the template with its newline. Since this header names all 33
  // columns, empty cells are written as empty values, where a shorter header would leave the
  // unnamed keys to the settings.
  run_case({.name = "the template's own header: by position, as always",
            .words = {"up.csv"},
            .uploads = {{"up.csv",
                         read_file(BULK_USERS_UPLOAD_TEMPLATE)
                                 .substr(0, read_file(BULK_USERS_UPLOAD_TEMPLATE).find('\n') + 1) +
                             upload_line("301")}},
            .out = "Line   1: first char is # or ;\ntmp0=\n",
            .log = SUCCESS,
            .appended = upload_section("301")});
}

// What a header leaves out is not written: the section registers like a
// range's, and the derived PJSIP file carries it. The trace never shows the
// secret a sheet has in its last column.
TEST_F(SpreadsheetEndToEnd, WhatAHeaderLeavesOutComesFromTheSettings) {
  // Built by hand because the case looks into the derived PJSIP file and searches the
  // configuration for single lines.
  sandbox box;
  // SAMPLE_GENERAL_SETTINGS has no hassip line. It is added here because the case is about an
  // extension that is carried to PJSIP.
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS + std::string("hassip = yes\n"));
  write_file(box.etc("users.conf"), "[general]\n#include users_extension.conf\n");
  // Starts empty, so whatever is found in it later was written by this run.
  write_file(box.etc("users_pjsip_wizard.conf"), "");
  write_file(box.tmp("up.csv"),
             "#extension,fullname,dialrule,secret\n301,Ann Fox,local,Sekr3t-301\n");
  const run_result result = box.run({"up.csv"});
  // The comparison covers the whole trace, so a secret printed after "tmp0=" would fail it.
  EXPECT_EQ(result.out, "Line   1: first char is # or ;\ntmp0=\n");
  EXPECT_EQ(box.run_log(), SUCCESS);
  const std::string config = box.config();
  for (const char* key : {"\nhassip = yes\n", "\nhost = dynamic\n", "\ntype = friend\n"}) {
    EXPECT_NE(config.find(key), std::string::npos) << key;
  }
  // These are searched without a newline in front, so an empty value is also caught in a longer
  // key that ends the same way. For email, which neither the header nor the settings name, the
  // line must be missing altogether.
  for (const char* empty : {"hassip = \n", "host = \n", "type = \n", "email = \n"}) {
    EXPECT_EQ(config.find(empty), std::string::npos) << empty;
  }
  const std::string wizard = read_file(box.etc("users_pjsip_wizard.conf"));
  EXPECT_NE(wizard.find("[301]\n"), std::string::npos) << wizard;
  EXPECT_NE(wizard.find("inbound_auth/password = Sekr3t-301\n"), std::string::npos) << wizard;
}

TEST_F(SpreadsheetEndToEnd, AHeaderMustNameTheDialRuleAndASecretItsOwnBlanks) {
  // A new section takes its context from the dial rule, so an import without that column is
  // refused at the header, before its rows count.
  run_case({.name = "a header without dialrule",
            .words = {"up.csv"},
            .uploads = {{"up.csv", "#extension,fullname,secret\n301,Ann,pw\n"}},
            .log = "Line   1:The header has no dialrule column, please check it.\n",
            .status = 255});
  // Blanks around a column name are dropped, but blanks around a secret are part of it and refuse
  // the row. A blank within the secret, as in "in side", is kept.
  run_case({.name = "a secret with blanks around it",
            .words = {"up.csv"},
            .uploads = {{"up.csv",
                         "#extension,dialrule,secret\n301,local,  spaced  \n302,local,in side\n"}},
            .out = "Line   1: first char is # or ;\ntmp0=\ntmp0=\n",
            .log = "Line   2:The secret of extension (301) begins or ends with a blank, which "
                   "Asterisk drops, please check it.\n" +
                   std::string(SUCCESS),
            .appended = format_section_of("302", "local", "in side")});
  // The same rule holds without an upload. The message then has no line number and names the first
  // number of the range, and neither 401 nor 402 is added.
  run_case({.name = "a range's password with a blank at its end",
            .words = {"401", "2", "local", "pw "},
            .log = "The secret of extension (401) begins or ends with a blank, which Asterisk "
                   "drops, please check it.\n",
            .status = 255});
}

// No section is written without a secret, whatever the header leaves out,
// nor as a manager login whose rights nobody named: Asterisk would let
// anyone register as the first, and give the second every right.
TEST_F(SpreadsheetEndToEnd, EverySectionHasASecretAndNoLoginHasRightsNobodyNamed) {
  // Begins in mid-sentence because the rows put their own numbers before it, such as "Extension
  // NO.(905" or "Extension NO.(700,701".
  const std::string no_login =
      ") gets no manager login: neither it nor users.conf's [general] names read and write "
      "rights.\n";
  // Both rights have to be named: the row whose [general] has read alone still gets no login.
  const std::string rights = "[general]\nread = call\nwrite = originate\n";
  // The inner lambda takes its text by value, because the outer parameter is gone by the time a
  // row calls it.
  const auto with_users_conf = [](const std::string& general) {
    return [general](sandbox& box) {
      write_file(box.etc("users.conf"), general + "#include users_extension.conf\n");
    };
  };
  // Each entry of `lines` must occur in the configuration. "{PASSWORD}" stands for a secret that
  // the tool draws, which no fixed text could match.
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::string upload;
    std::string general = SAMPLE_GENERAL_SETTINGS;
    std::function<void(sandbox&)> more = nullptr;
    std::string log;
    std::vector<std::string> lines;  // in the new section
  } rows[] = {
      {"a header without a secret column: one is drawn",
       {"up.csv"},
       "#extension,fullname,dialrule\n901,Ann,office\n",
       SAMPLE_GENERAL_SETTINGS,
       nullptr,
       SUCCESS,
       {"\nfullname = Ann\nsecret = {PASSWORD}\nhasvoicemail = yes\n"}},
      {"a login asked for by the upload, no rights named",
       {"up.csv"},
       "#extension,dialrule,fullname,secret,hasmanager\n905,r,Web,Web-905-chosen,yes\n",
       SAMPLE_GENERAL_SETTINGS,
       nullptr,
       "Extension NO.(905" + no_login + SUCCESS,
       {"\nhasmanager = no\n"}},
      {"a login asked for by the upload, rights in users.conf's [general]",
       {"up.csv"},
       "#extension,dialrule,fullname,secret,hasmanager\n905,r,Web,Web-905-chosen,TRUE\n",
       SAMPLE_GENERAL_SETTINGS,
       with_users_conf(rights),
       SUCCESS,
       {"\nhasmanager = TRUE\n"}},
      {"only read named: no login",
       {"up.csv"},
       "#extension,dialrule,secret,hasmanager\n905,r,Web-905-chosen,yes\n",
       SAMPLE_GENERAL_SETTINGS,
       with_users_conf("[general]\nread = call\n"),
       "Extension NO.(905" + no_login + SUCCESS,
       {"\nhasmanager = no\n"}},
      {"a range under the built-in settings' hasmanager = yes",
       {"700", "2", "office", "Given-pw-700"},
       "",
       "",
       nullptr,
       "Extension NO.(700,701" + no_login + SUCCESS,
       {"\nhasmanager = no\n", "\nsecret = Given-pw-700\n"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    sandbox box;
    write_file(box.etc("users_general.ini"), r.general);
    // The row that adds a range has no upload and gets no file.
    if (!r.upload.empty()) write_file(box.tmp("up.csv"), r.upload);
    // An empty std::function tests false. Calling it would throw std::bad_function_call.
    if (r.more) r.more(box);
    const run_result result = box.run(r.words);
    // A login that is turned down is a notice and no refusal: the extension is added with
    // hasmanager = no and the run succeeds.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(box.run_log(), r.log);
    const std::string config = box.config();
    for (const std::string& line : r.lines) {
      const std::size_t from = line.find("{PASSWORD}");
      if (from == std::string::npos) {
        EXPECT_NE(config.find(line), std::string::npos) << line << "\nin\n" << config;
        continue;
      }
      // A drawn secret is found by the text before it, here the full name and "secret = ", which
      // leads to the right place in the section.
      const std::size_t at = config.find(line.substr(0, from));
      // Has to stop the test at this point, because substr would throw when given npos.
      ASSERT_NE(at, std::string::npos) << config;
      // The slice is as long as the pattern, so the comparison relies on a drawn password taking
      // as many characters as the word {PASSWORD}, which is 10.
      EXPECT_TRUE(matches_with_passwords(line, config.substr(at, line.size())))
          << config.substr(at);
    }
  }
}

// A replace keeps a section's own secret where the upload names none, and
// draws one where the section has none; its check foresees the same. A
// section's own rights let it stay a login.
TEST_F(SpreadsheetEndToEnd, AReplaceKeepsOrDrawsTheSecretAndHonoursASectionsOwnRights) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users.conf"), "[general]\n#include users_extension.conf\n");
  write_file(box.etc("users_pjsip_wizard.conf"), "");
  // 2000 has a secret and both rights of its own, 2001 has neither. users.conf names no rights
  // either, so the two sections must come out differently from the same cells.
  const std::string before =
      "[2000]\ncid_number = 2000\ncontext = DLPN_x\nhassip = yes\nhost = dynamic\n"
      "secret = Kept-2000\nread = call\nwrite = originate\n"
      "\n[2001]\ncid_number = 2001\ncontext = DLPN_x\nhassip = yes\nhost = dynamic\n";
  write_file(box.etc("users_extension.conf"), before);
  // A plain import refuses a header without dialrule. Here both numbers are configured, and a
  // replace leaves their contexts alone.
  write_file(box.tmp("up.csv"), "#extension,secret,hasmanager\n2000,,yes\n2001,,yes\n");
  const run_result check = box.run({"--check", "--replace", "up.csv"});
  // For 2000 the empty secret cell changes nothing, so hasmanager is its one change. For 2001 a
  // secret will be drawn, so the check lists secret as well, and hasmanager changes to "no"
  // although the cell says yes.
  EXPECT_EQ(check.out,
            "Extension NO.(2001) gets no manager login: neither it nor users.conf's [general] "
            "names read and write rights.\n"
            "Would replace extension 2000.\nWould replace extension 2001.\n"
            "Would change hasmanager of extension 2000.\n"
            "Would change secret,hasmanager of extension 2001.\n"
            "2 extensions would be replaced.\n0 extensions would be added.\n"
            "2 extensions would be carried to PJSIP.\n");
  EXPECT_EQ(box.run({"--replace", "up.csv"}).status, 0);
  EXPECT_EQ(box.run_log(),
            "Extension NO.(2001) gets no manager login: neither it nor users.conf's [general] "
            "names read and write rights.\n2 extensions have been replaced.\n");
  // New keys go to the end of the section's own lines: 2000 gains hasmanager after its rights, and
  // 2001 gains a drawn secret and then hasmanager. The lines that were there keep their text and
  // order.
  EXPECT_TRUE(matches_with_passwords(
      "[2000]\ncid_number = 2000\ncontext = DLPN_x\nhassip = yes\nhost = dynamic\n"
      "secret = Kept-2000\nread = call\nwrite = originate\nhasmanager = yes\n"
      "\n[2001]\ncid_number = 2001\ncontext = DLPN_x\nhassip = yes\nhost = dynamic\n"
      "secret = {PASSWORD}\nhasmanager = no\n",
      box.config()))
      << box.config();
}

// A cell a sheet bent, or one Asterisk would read as other than it shows,
// is refused with its row and column, never written; each check sees the
// cell as it will be written, without its guard "'".
TEST_F(SpreadsheetEndToEnd, ACellAsteriskWouldReadOtherwiseIsRefused) {
  const std::string header =
      "#extension,dialrule,secret,mailbox,callgroup,pickupgroup,hasmanager,type,qualify,nat,"
      "vmsecret,transport\n";
  // The cells of a row follow the number, dial rule and secret that the loop adds. Eight
  // separators make nine cells, which completes the header's 12 columns, so a row is refused for
  // its value and not for its count.
  const struct {
    std::string cells;  // after the number, the dial rule and the secret
    std::string refusal;
  } rows[] = {
      {"4.93012E+12,,,,,,,,", "mailbox of extension (N) is not digits, or digits@context"},
      {",01/02/2027,,,,,,,", "callgroup of extension (N) is not a list of groups from 0 to 63 "
                              "and ranges of them"},
      {",2-Jan,,,,,,,", "callgroup of extension (N) is not a list of groups from 0 to 63 "
                         "and ranges of them"},
      {",,64,,,,,,", "pickupgroup of extension (N) is not a list of groups from 0 to 63 "
                      "and ranges of them"},
      {",,,WAHR,,,,,", "hasmanager of extension (N) is not yes or no"},
      {",,,,freind,,,,", "type of extension (N) is not friend, peer or user"},
      {",,,,,ja,,,", "qualify of extension (N) is not yes, no or a number of milliseconds"},
      {",,,,,,yes;comedia,,", "nat of extension (N) is not a list of yes, no, never, route, "
                               "force_rport, comedia, auto_force_rport and auto_comedia"},
      {",,,,,,,214.0,", "vmsecret of extension (N) is not digits"},
      {",,,,,,,,udp;tcp", "transport of extension (N) is not a list of udp, tcp, tls, ws and wss"},
  };
  std::string upload = header;
  std::string log;
  int number = 901;
  int row = 2;
  for (const auto& r : rows) {
    const std::string n = std::to_string(number++);
    upload += n + ",office,Pw-" + n + "," + r.cells + "\n";
    std::string refusal = r.refusal;
    // The table's text is constant, so the number is put into a copy.
    refusal.replace(refusal.find("(N)"), 3, "(" + n + ")");
    // The log pads the line number to three places: "Line   2" but "Line  11".
    char label[32];
    std::snprintf(label, sizeof label, "Line %3d", row++);
    log += std::string(label) + ":The " + refusal + ", please check it.\n";
  }
  // A CR inside quotes, and a secret whose guard "'" stood before a TAB.
  upload += "990,office,\"ab\rcd\",,,,,,,,,\n991,office,'\tpw263,,,,,,,,,\n";
  log += "Line  12:The secret holds a control character, please check it.\n"
         "Line  13:The secret of extension (991) begins or ends with a blank, which Asterisk "
         "drops, please check it.\n";
  // What Asterisk reads as shown passes: its own words in any case, blanks
  // around a value (which it trims), lists and ranges.
  upload += "999,office,Pw-999,00491701234567@office,1;3-5,0-63,TRUE,PEER,2000,"
            "\"force_rport,comedia\",0214, udp \n";
  // One accepted row is enough for the success line, which follows the refusals.
  log += SUCCESS;
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  // The rights are named here so that 999 may stay a login. Without them its TRUE would be written
  // as no, and the log would gain a notice.
  write_file(box.etc("users.conf"),
             "[general]\nread = call\nwrite = originate\n#include users_extension.conf\n");
  write_file(box.tmp("up.csv"), upload);
  EXPECT_EQ(box.run({"up.csv"}).status, 0);
  EXPECT_EQ(box.run_log(), log);
  const std::string config = box.config();
  // Every number in this upload starts with 9, so the first "[9" being that of 999 shows that no
  // refused row left a section before it.
  EXPECT_EQ(config.find("[9"), config.find("[999]")) << config;
  EXPECT_NE(config.find("\nmailbox = 00491701234567@office\n"), std::string::npos);
  // The cell 1;3-5 separates its groups with a semicolon, and the section has them with a comma.
  EXPECT_NE(config.find("\ncallgroup  = 1,3-5\n"), std::string::npos);
  EXPECT_NE(config.find("\nhasmanager = TRUE\n"), std::string::npos);
}

// A replace through a header is an update: only the columns it names
// change, the section's templates and other lines stay, and a section the
// upload would leave as it is is not rewritten.
TEST_F(SpreadsheetEndToEnd, AReplaceThroughAHeaderChangesOnlyTheNamedColumns) {
  // In Asterisk's syntax "(!)" marks a section as a template and "(base)" after a name inherits
  // from it. Both have to survive a replace.
  const std::string base = "[base](!)\ntype = friend\nhost = dynamic\n";
  const auto section = [](const std::string& number, const std::string& secret) {
    return "\n[" + number + "](base)\ncid_number = " + number +
           "\ncontext = DLPN_local\nsecret = " + secret + "\nhassip = yes\n";
  };
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users.conf"), "[general]\n#include users_extension.conf\n");
  write_file(box.etc("users_extension.conf"),
             base + section("301", "Same-301") + section("302", "Old-302"));
  write_file(box.etc("users_pjsip_wizard.conf"), "");
  write_file(box.tmp("up.csv"), "#extension,secret\n301,Same-301\n302,New-302\n");
  const run_result check = box.run({"--check", "--replace", "up.csv"});
  // The unchanged 301 is counted by itself and not listed as replaced, yet it is still among the
  // two carried to PJSIP. The configuration is not touched, which is why the run below still finds
  // one section to replace.
  EXPECT_EQ(check.out,
            "Would replace extension 302.\nWould change secret of extension 302.\n"
            "1 extension would be replaced.\n0 extensions would be added.\n"
            "1 extension is unchanged.\n2 extensions would be carried to PJSIP.\n");
  EXPECT_EQ(check.status, 0);
  run_options terminal;
  terminal.stderr_on_terminal = true;
  const run_result done = box.run({"--replace", "up.csv"}, terminal);
  EXPECT_EQ(box.run_log(), "1 extension is unchanged.\n1 extension has been replaced.\n");
  EXPECT_NE(done.err.find("0 added, 1 replaced, 0 refused.\n"), std::string::npos) << done.err;
  // Comparing the whole file shows that the template, the "(base)" suffixes and the other keys
  // stayed as they were, and that one secret changed.
  EXPECT_EQ(box.config(), base + section("301", "Same-301") + section("302", "New-302"));
  EXPECT_NE(read_file(box.etc("users_pjsip_wizard.conf")).find("password = New-302\n"),
            std::string::npos);
  // Nothing to change: no file is rewritten, and the PBX is as asked.
  struct stat before, after;
  ASSERT_EQ(::stat(box.etc("users_extension.conf").c_str(), &before), 0);
  EXPECT_EQ(box.run({"--replace", "up.csv"}).status, 0);
  // After the previous run both sections match the upload. The log holds the latest run alone, so
  // the earlier "has been replaced" line is gone.
  EXPECT_EQ(box.run_log(), "2 extensions are unchanged.\n");
  ASSERT_EQ(::stat(box.etc("users_extension.conf").c_str(), &after), 0);
  // A new file renamed over the old one would have another inode number.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(SpreadsheetEndToEnd, AReplaceRefusesANumberASheetCutItsZerosFrom) {
  // The number 100 is not added beside 0100, nor is 0100 taken as meant. The row is refused even
  // though a replace may otherwise add numbers that are not configured.
  run_case({.name = "100 where 0100 is configured",
            .words = {"--replace", "up.csv"},
            .config_before = "[0100]\ncid_number = 0100\nsecret = a\n",
            .uploads = {{"up.csv", "#extension,dialrule,secret\n100,local,pw1234\n"}},
            .out = "Line   1: first char is # or ;\ntmp0=\n",
            .log = "Line   2:Extension NO.(100) is configured as (0100), please check it.\n" +
                   std::string(NOTHING),
            .status = 255});
}

TEST_F(SpreadsheetEndToEnd, WindowsTextIsReadInUtf8) {
  // The bytes FC and 80 are "ü" and the euro sign in Windows-1252 and do not form valid UTF-8
  // here, which is how the tool can tell the two apart.
  const std::string line = "301,,,,,,,,,M\xfcller \x80,pw" + std::string(22, ',') + "\n";
  run_case({.name = "Windows-1252 with accents",
            .words = {"up.csv"},
            .uploads = {{"up.csv", line}},
            .out = "tmp0=\n",
            .log = SUCCESS,
            .appended = section_with(
                "301", {{"fullname", "M\xc3\xbcller \xe2\x82\xac"}, {"secret", "pw"}})});
  // 0x81 has no character in Windows-1252, so the text cannot be converted. That refuses its own
  // row and leaves the row for 301 standing.
  run_case(
      {.name = "a byte Windows-1252 leaves unassigned",
       .words = {"up.csv"},
       .uploads = {{"up.csv",
                    upload_line("301") + "302,,,,,,,,,\x81,pw" + std::string(22, ',') + "\n"}},
       .out = "tmp0=\ntmp0=\n",
       .log = "Line   2:Characters that are neither UTF-8 nor Windows-1252, please check it.\n" +
              std::string(SUCCESS),
       .appended = upload_section("301")});
  // The mark's three bytes must not become part of the first cell, or 301 would no longer be all
  // digits.
  run_case({.name = "UTF-8 with a byte order mark, as always",
            .words = {"up.csv"},
            .uploads = {{"up.csv", "\xef\xbb\xbf" + upload_line("301")}},
            .out = "tmp0=\n",
            .log = SUCCESS,
            .appended = upload_section("301")});
}

// Names with commas and quotes come back from an export quoted, and the
// export imports as the same sections, byte for byte.
TEST_F(SpreadsheetEndToEnd, AnExportWithCommasAndQuotesImportsAsTheSameSections) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  // Inside quotes a doubled quote stands for one, so the second name is "Reception" with its
  // quotes as part of the value.
  write_file(box.tmp("up.csv"), "301,,,,,,,,local,\"Smith, John\",pw" + std::string(22, ',') +
                                    "\n302,,,,,,,,local,\"\"\"Reception\"\"\",pw" +
                                    std::string(22, ',') + "\n");
  ASSERT_EQ(box.run({"up.csv"}).status, 0);
  const std::string config = box.config();
  const run_result exported = box.run({"--export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // A fresh sandbox has no sections yet, so the export is imported as new extensions.
  sandbox other;
  write_file(other.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(other.tmp("back.csv"), exported.out);
  ASSERT_EQ(other.run({"back.csv"}).status, 0);
  // Equal files also show that the export gives the dial rule back as "local": the import adds
  // DLPN_ again, so an exported "DLPN_local" would end up with the prefix twice.
  EXPECT_EQ(other.config(), config);
}

// A value a sheet would take for a formula or a sign leaves the export
// behind one "'", which keeps it text in the sheet; the round trip through
// --replace changes nothing.
// `upload` fed to --replace, checked and run, finds each of its `sections`
// as asked: it rewrites nothing, and the run is a success.
void expect_to_replace_nothing(const sandbox& box, const std::string& upload, int sections) {
  const std::string config = box.config();
  write_file(box.tmp("back.csv"), upload);
  // The plural is fixed, so `sections` has to be 2 or more: the tool writes "1 extension is
  // unchanged." for one.
  const std::string unchanged = std::to_string(sections) + " extensions are unchanged.\n";
  // The text is exact, so it holds for a sandbox without the PJSIP wizard file. With that file in
  // place, the check in the tests above adds a line about extensions carried to PJSIP.
  EXPECT_EQ(box.run({"--check", "--replace", "back.csv"}).out,
            "0 extensions would be replaced.\n0 extensions would be added.\n" + unchanged);
  EXPECT_EQ(box.run({"--replace", "back.csv"}).status, 0);
  // The log must hold this one line, without the success line of the import that made the
  // sections.
  EXPECT_EQ(box.run_log(), unchanged);
  EXPECT_EQ(box.config(), config);
}

TEST_F(SpreadsheetEndToEnd, AnExportSurvivesASheetAndItsRoundTripChangesNothing) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  // The first four begin with the characters a sheet gives a meaning to. The last brings its own
  // guard: it is stored as =kept and exported as '=kept again.
  const std::string secrets[] = {"=1+2", "-x9", "+100", "@home", "'=kept"};
  std::string upload;
  for (int i = 0; i < 5; ++i) {
    upload += std::to_string(301 + i) + ",,,,,,,,local,,\"" + secrets[i] + "\"" +
              std::string(22, ',') + "\n";
  }
  write_file(box.tmp("up.csv"), upload);
  ASSERT_EQ(box.run({"up.csv"}).status, 0);
  const run_result exported = box.run({"--export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // An upload's own "'" before such a value was taken off when it came in.
  for (const char* cell : {",'=1+2,", ",'-x9,", ",'+100,", ",'@home,", ",'=kept,"}) {
    // The commas on both sides show that the guard is the first character of the cell and that the
    // value after it is complete.
    EXPECT_NE(exported.out.find(cell), std::string::npos) << cell;
  }
  expect_to_replace_nothing(box, exported.out, 5);
}

// --encoding reads the upload in the code page the sheet was saved in;
// UTF-16 without its byte order mark is recognised on its own.
TEST_F(SpreadsheetEndToEnd, TheCodePageTheAdministratorNamesIsRead) {
  const std::string header = "#extension,dialrule,fullname,secret\n";
  std::string utf16;
  // The same two-byte layout as utf16_with_bom, but without the mark, so the zero bytes are what
  // is left to recognise it by.
  for (const char c : header + "301,office,Ann,Pw-301\r\n") utf16 += std::string(1, c) + '\0';
  // The named code pages matter because these bytes also have a meaning in Windows-1252: 9F, A4
  // and A3 would be read there as "Ÿ", "¤" and "£", and the import would succeed with the wrong
  // characters.
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::string upload;
    std::string fullname;  // of 301, as the section holds it
    std::string secret;
  } rows[] = {
      {"Mac Roman", {"--encoding", "MACINTOSH", "up.csv"}, header + "301,office,M\x9fller,Pw-301\n",
       "M\u00fcller", "Pw-301"},
      {"ISO-8859-15", {"--encoding", "ISO-8859-15", "up.csv"},
       header + "301,office,Ann,\xa4uro-2024\n", "Ann", "\u20acuro-2024"},
      {"Windows-1250", {"--encoding", "WINDOWS-1250", "up.csv"},
       header + "301,office,\xa3ukasz,Pw-301\n", "\u0141ukasz", "Pw-301"},
      {"Windows-1252, as a file that is not UTF-8 is read without a name", {"up.csv"},
       header + "301,office,M\xfcller,Pw-301\n", "M\u00fcller", "Pw-301"},
      {"UTF-16 without a byte order mark", {"up.csv"}, utf16, "Ann", "Pw-301"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.tmp("up.csv"), r.upload);
    EXPECT_EQ(box.run(r.words).status, 0);
    EXPECT_EQ(box.run_log(), SUCCESS);
    const std::string config = box.config();
    EXPECT_NE(config.find("\nfullname = " + r.fullname + "\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\nsecret = " + r.secret + "\n"), std::string::npos) << config;
  }
  // One upload, whose FC byte is not UTF-8, serves all the runs below, so their order matters: the
  // two refused runs and the check must add nothing for the summary run to report 301 as added.
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.tmp("up.csv"), header + "301,office,M\xfcller,Pw-301\n");
  const run_result unknown = box.run({"--encoding", "NO/SUCH", "up.csv"});
  EXPECT_EQ(unknown.status, 255);
  // An unknown name is reported on standard error, while text that does not fit a known encoding
  // is reported in the log. Both end with status 255.
  EXPECT_EQ(unknown.err,
            "Unknown encoding (NO/SUCH): use a name iconv knows, as iconv -l lists them.\n");
  EXPECT_EQ(box.run({"--encoding", "UTF-8", "up.csv"}).status, 255);
  EXPECT_EQ(box.run_log(), "up.csv is not text in UTF-8, please check it.\n");
  const run_result check = box.run({"--check", "--encoding", "WINDOWS-1252", "up.csv"});
  EXPECT_EQ(check.out, "Would add extension 301.\n1 extension would be added.\n");
  // Unlike --check, this run does the import, and the configuration read below is its result.
  const run_result summary = box.run({"--summary", "--encoding", "WINDOWS-1252", "up.csv"});
  EXPECT_EQ(summary.status, 0);
  EXPECT_NE(summary.out.find("\"added\":[\"301\"]"), std::string::npos) << summary.out;
  EXPECT_NE(box.config().find("\nfullname = M\u00fcller\n"), std::string::npos);
  // The arguments end after the encoding's name, so there is no upload to read, and the usage for
  // this option goes to standard output.
  EXPECT_EQ(box.run({"--encoding", "UTF-8"}).out,
            "Usage: bulk_users --encoding NAME [--replace] UPLOAD-NAME\n");
}

// A replace edits only what Asterisk reads: a key inside a block comment
// is not the key; a setting on a line a block comment opens or closes on
// cannot be edited without moving the marker, so its section is refused.
TEST_F(SpreadsheetEndToEnd, AReplaceEditsOnlyTheLinesAsteriskReads) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  // In 2001 the first secret lies inside a block comment and the second one is live. In 2002 the
  // live secret shares its line with the comment's closing marker.
  const std::string before =
      "[2001]\n;--\nsecret = old-commented\n--;\nsecret = real-old-secret\n"
      "\n[2002]\n;-- a note\nend --; secret = s3cret-live\n";
  write_file(box.etc("users_extension.conf"), before);
  write_file(box.tmp("up.csv"), "#extension,secret\n2001,new-secret-1234\n2002,new-2002\n");
  EXPECT_EQ(box.run({"--check", "--replace", "up.csv"}).out,
            "Line   3:Extension NO.(2002) cannot be replaced: a block comment opens or closes on "
            "one of its settings' lines, please check it.\n"
            "Would replace extension 2001.\nWould change secret of extension 2001.\n"
            "1 extension would be replaced.\n0 extensions would be added.\n");
  // One section was replaced, so the run succeeds although 2002 was refused.
  EXPECT_EQ(box.run({"--replace", "up.csv"}).status, 0);
  // The secret inside the comment keeps its old value, and 2002 is left byte for byte as it was.
  EXPECT_EQ(box.config(),
            "[2001]\n;--\nsecret = old-commented\n--;\nsecret = new-secret-1234\n"
            "\n[2002]\n;-- a note\nend --; secret = s3cret-live\n");
  // A directive's word ends at a blank: "#includee" includes nothing.
  write_file(box.etc("users.conf"), "[general]\n#includee\n#include users_extension.conf\n");
  EXPECT_EQ(box.run({"3000", "1", "office", "Pw-3000"}).status, 0);
  EXPECT_EQ(box.run_log(), SUCCESS);
}

// An export fed back to --replace rewrites nothing, also for sections an
// upload made through a header of a few columns: an empty cell leaves the
// key as the section has it, absent or present.
TEST_F(SpreadsheetEndToEnd, AnExportOfAHeaderImportReplacesNothing) {
  // The first upload makes sections that lack the keys its header leaves out. The second, read by
  // position, makes 301 with keys that are present but empty and 302 with values such as type
  // peer, nat never and groups 2 and 3. An export has to carry all three kinds back without a
  // change.
  const struct {
    const char* name;
    std::string upload;
  } rows[] = {
      {"a header of a few columns",
       "#extension,dialrule,fullname,secret\n301,office,Ann Fox,Pw-301\n302,office,Bo,Pw-302\n"},
      {"the 33 columns by position",
       "301,,,,,,,,office,Ann Fox,Pw-301" + std::string(22, ',') + "\n302,yes,,peer,no,,2,,"
       "office,Bo,Pw-302,,,,,,,,,never,info,,,,,,,,ulaw,,,2,3\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.tmp("up.csv"), r.upload);
    ASSERT_EQ(box.run({"up.csv"}).status, 0) << box.run_log();
    const run_result exported = box.run({"--export"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    expect_to_replace_nothing(box, exported.out, 2);
  }
}

// A replace refuses a cell a sheet's save seems to have bent from what the
// section has: digits without their leading zeros, characters the code
// page lacked come back as "?". The log never shows the configured value.
TEST_F(SpreadsheetEndToEnd, AReplaceRefusesACellASpreadsheetBent) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  // 801 to 803 hold digits with leading zeros and 804 and 805 hold letters that some code pages
  // lack. 806 is the counterexample, whose change must go through.
  const std::string config =
      "[801]\ncid_number = 801\ncontext = DLPN_x\nmailbox = 00491701234567\nsecret = s801\n"
      "\n[802]\ncid_number = 802\ncontext = DLPN_x\nvmsecret = 0214\nsecret = s802\n"
      "\n[803]\ncid_number = 803\ncontext = DLPN_x\nsecret = 0012345\n"
      "\n[804]\ncid_number = 804\ncontext = DLPN_x\nfullname = Łukasz Wąsik\nsecret = s804\n"
      "\n[805]\ncid_number = 805\ncontext = DLPN_x\nsecret = Nový=Svět\n"
      "\n[806]\ncid_number = 806\ncontext = DLPN_x\nfullname = Zoë\nsecret = s806\n";
  write_file(box.etc("users_extension.conf"), config);
  // In 805 the "ý" came through and the "ě" became "?", so one lost character is enough for a
  // refusal. The empty cells name no change, so each row is judged by its one filled cell.
  write_file(box.tmp("up.csv"),
             "#extension,mailbox,vmsecret,secret,fullname\n"
             "801,491701234567,,,\n802,,214,,\n803,,,12345,\n804,,,,?ukasz W?sik\n"
             "805,,,Nový=Sv?t,\n806,,,,Zoe\n");
  box.run({"--replace", "up.csv"});
  const std::string zeros = "looks changed by a spreadsheet (its leading zeros are gone)";
  const std::string lost =
      "looks changed by a spreadsheet (characters it cannot hold came back as ?)";
  // The whole log is compared, so a message that quoted the configured value would fail here.
  EXPECT_EQ(box.run_log(),
            "Line   2:The mailbox of extension (801) " + zeros + ", please check it.\n" +
                "Line   3:The vmsecret of extension (802) " + zeros + ", please check it.\n" +
                "Line   4:The secret of extension (803) " + zeros + ", please check it.\n" +
                "Line   5:The fullname of extension (804) " + lost + ", please check it.\n" +
                "Line   6:The secret of extension (805) " + lost + ", please check it.\n" +
                "1 extension has been replaced.\n");
  // A name changed on purpose is no bent cell.
  EXPECT_EQ(box.config(), std::string(config).replace(config.find("Zoë"), 4, "Zoe"));
}

}  // namespace
}  // namespace bulk_users::testing
