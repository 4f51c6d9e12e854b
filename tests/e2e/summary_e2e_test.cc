// --summary: one JSON object on standard output says what a request did or
// would do, for a program that drives the tool; the run log is as always.
#include <gtest/gtest.h>

#include "e2e/e2e_case.h"
#include "e2e/sections.h"

namespace bulk_users::testing {
namespace {

// Runs the tool on small configurations and compares the JSON it prints, byte for byte, with text
// built here. The first test is a table of requests handed to run_case, the second drives a
// sandbox by hand to look at a changed secret, and the third expects a usage line where a summary
// makes no sense. Expected JSON comes from summary(), which fills a fixed layout from a
// summary_parts and relies on quoted() for escaping.
class SummaryEndToEnd : public end_to_end {};

// `text` as a JSON string; the rows' texts are ASCII.
std::string quoted(const std::string& text) {
  // Escapes newline, double quote and backslash; other bytes pass through as they are. The upload
  // row in the table relies on that for its two-byte UTF-8 character. Another control character in
  // a row, such as a tab, would need its own case here to give valid JSON.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

// The defaults describe a successful run that changed something, so a row names just what differs.
// Fields from added to output hold the inside of a JSON array: elements already quoted and joined
// with commas, without brackets. before and after hold plain text that summary() quotes itself, so
// quoting them in a row would escape them twice. Designated initializers must follow the
// declaration order, so moving a field breaks the rows that set it.
struct summary_parts {
  std::string rc = "0";
  std::string changed = "true";
  std::string failed = "false";
  std::string added = "";
  std::string removed = "";
  std::string replaced = "";
  std::string unchanged = "";
  std::string refused = "";
  std::string log = "";
  std::string output = "";
  std::string before = "";
  std::string after = "";
};

// The key order, the lack of spaces and the final newline are part of what is compared, since the
// tests match text and do not parse the JSON.
std::string summary(const summary_parts& p) {
  return "{\"rc\":" + p.rc + ",\"changed\":" + p.changed + ",\"failed\":" + p.failed +
         ",\"added\":[" + p.added + "],\"removed\":[" + p.removed + "],\"replaced\":[" +
         p.replaced + "],\"unchanged\":[" + p.unchanged + "],\"refused\":[" + p.refused +
         "],\"log\":[" + p.log + "],\"output\":[" + p.output + "],\"before\":" + quoted(p.before) +
         ",\"after\":" + quoted(p.after) + "}\n";
}

const std::string CONFIG = "[200]\nsecret = pw1234\ncontext = DLPN_local\n";
// Must stay CONFIG with just the secret's value replaced. The mask is eight asterisks although
// pw1234 has six characters, so its length tells nothing about the secret.
const std::string MASKED = "[200]\nsecret = ********\ncontext = DLPN_local\n";

// The section a run would add, as the summary shows it. The counts 6 and 15 are the lengths of the
// searched texts and must change with them. If generated_section stops containing either text,
// find returns npos and replace throws, so the test fails instead of expecting an unmasked secret.
std::string masked_generated(const std::string& number) {
  std::string section = generated_section(number, "local", "pw1234");
  section.replace(section.find("pw1234"), 6, "********");
  section.replace(section.find("vmsecret = 1234"), 15, "vmsecret = ********");
  return section;
}

TEST_F(SummaryEndToEnd, TellsWhatEachRequestDidOrWouldDo) {
  const std::string exists = "Extension NO.(200) is already existed, please check it.";
  const std::string none = "No extensions have been added, please check it.";
  const std::vector<e2e_case> cases = {
      {.name = "a range adds, the secrets masked",
       .words = {"--summary", "300", "1", "local", "pw1234"},
       .config_before = CONFIG,
       .out = summary({.added = "\"300\"",
                       .log = quoted("Other extensions have been added successfully!"),
                       .before = MASKED,
                       .after = MASKED + masked_generated("300")}),
       .log = "Other extensions have been added successfully!\n",
       .appended = generated_section("300", "local", "pw1234")},
      {.name = "a number already configured is no failure: nothing to do",
       .words = {"--summary", "200", "1", "local", "pw1234"},
       .config_before = CONFIG,
       .out = summary({.rc = "255",
                       .changed = "false",
                       .refused = R"({"line":0,"number":"200","reason":"exists"})",
                       .log = quoted(exists) + "," + quoted(none),
                       .before = MASKED,
                       .after = MASKED}),
       .log = exists + "\n" + none + "\n",
       .status = 255},
      {.name = "a check changes nothing and tells what the run would log",
       .words = {"--summary", "--check", "--remove", "200", "201"},
       .config_before = CONFIG,
       .out = summary({.removed = "\"200\"",
                       .refused = R"({"line":0,"number":"201","reason":"not_configured"})",
                       .log = quoted("Extension NO.(201) is not configured, please check it.") +
                              "," + quoted("Would remove extension 200.") + "," +
                              quoted("1 extension would be removed."),
                       .before = MASKED}),
       .changes_nothing = true},
      {.name = "a replace that changes nothing counts the number unchanged",
       .words = {"--summary", "--replace", "same.csv"},
       .config_before = CONFIG,
       .uploads = {{"same.csv", "extension,secret\n200,pw1234\n"}},
       .out = summary({.changed = "false",
                       .unchanged = "\"200\"",
                       .log = quoted("1 extension is unchanged."),
                       .output = quoted("tmp0="),
                       .before = MASKED,
                       .after = MASKED}),
       .log = "1 extension is unchanged.\n"},
      {.name = "refused upload lines by their line, the upload's code page converted",
       .words = {"--summary", "users.csv"},
       .config_before = "",
       .uploads = {{"users.csv",
                    "extension,secret,dialrule\n2\xff"
                    "1,pw,x\n2,3\n"}},
       .out = summary({.rc = "255",
                       .changed = "false",
                       .refused = "{\"line\":2,\"number\":\"2\xc3\xbf"
                                  "1\",\"reason\":\"not_digits\"},"
                                  R"({"line":3,"number":"","reason":"field_count"})",
                       .log = quoted("Line   2:Your extension number(2\xc3\xbf"
                                     "1) is not digit, "
                                     "please check it.") +
                              "," +
                              quoted("Line   3:informations of extension have no 3 data fileds, "
                                     "please check it.") +
                              "," + quoted(none),
                       .output = R"("tmp0=","tmp0=")"}),
       .log = "Line   2:Your extension number(2\xc3\xbf"
              "1) is not digit, please check it.\n"
              "Line   3:informations of extension have no 3 data fileds, please check it.\n" +
              none + "\n",
       .status = 255},
      {.name = "a request that cannot run fails",
       .words = {"--summary", "300", "600", "local", "pw1234"},
       .config_before = CONFIG,
       .out =
           summary({.rc = "255",
                    .changed = "false",
                    .failed = "true",
                    .log = quoted("Only 499 more extensions fit in your pbx (the maximum is 500), "
                                  "please check it.")}),
       .log = "Only 499 more extensions fit in your pbx (the maximum is 500), please check it.\n",
       .status = 255},
  };
  for (const e2e_case& c : cases) run_case(c);
}

// Only the changed secret's line differs in a diff of the two texts.
TEST_F(SummaryEndToEnd, AChangedSecretShowsAsChangedNeverAsItself) {
  // Section 201 is not in the upload, so its secret and its auth line show that untouched values
  // are masked too, without the changed mark.
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  // chan_sip reads a peer's auth = user:secret@realm too.
  write_file(box.etc("users_extension.conf"),
             CONFIG + "\n[201]\nsecret = pw1234\nauth = 702:AuthSecret@realm\n");
  write_file(box.tmp("new.csv"), "extension,secret\n200,New-5678\n");
  const run_result result = box.run({"--summary", "--replace", "new.csv"});
  const std::string others = "\n[201]\nsecret = ********\nauth = ********\n";
  // Only 200's secret gets "(changed)" in after. Without that mark both texts would be identical,
  // as old and new secrets share one mask. The auth value is masked whole, user and realm
  // included.
  EXPECT_EQ(
      result.out,
      summary({.replaced = "\"200\"",
               .log = quoted("1 extension has been replaced."),
               .output = quoted("tmp0="),
               .before = MASKED + others,
               .after = "[200]\nsecret = ******** (changed)\ncontext = DLPN_local\n" + others}));
  EXPECT_EQ(result.status, 0);
  // Masking belongs to the summary alone: the file on disk must hold the real new secret, and 201
  // exactly as it was.
  EXPECT_EQ(box.config(),
            "[200]\nsecret = New-5678\ncontext = DLPN_local\n\n[201]\nsecret = pw1234\n"
            "auth = 702:AuthSecret@realm\n");
}

TEST_F(SummaryEndToEnd, OnlyARequestThatChangesOrChecksThePbxHasOne) {
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"--summary"},
                                             {"--summary", "--export"},
                                             {"--summary", "--check", "--export"},
                                             {"--summary", "--help"},
                                             {"--summary", "--summary", "--undo"}}) {
    // The usage line takes the place of the JSON on standard output, and the configuration must
    // stay as it was. A repeated --summary is refused as well, even before --undo. The name points
    // into the last word, which lives as long as the loop because the range keeps its temporary
    // vector alive.
    run_case({.name = words.back().c_str(),
              .words = words,
              .out = "Usage: bulk_users --summary [--check] WORDS...\n",
              .status = 255,
              .changes_nothing = true});
  }
}

}  // namespace
}  // namespace bulk_users::testing
