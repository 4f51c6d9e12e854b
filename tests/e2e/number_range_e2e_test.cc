/*
 * Adds ranges of extensions from the words START COUNT DIAL-RULE [PASSWORD] and compares the run
 * log, the status and the sections written with what the words call for. Most cases are rows of
 * one table that goes through the common runner. Passwords from standard input, and the random
 * passwords of two runs in a row, are tested in sandboxes of their own, as they need input or a
 * second run on the same files. A random password cannot be foreseen, so the expected text holds
 * the mark {PASSWORD} in its place.
 */
#include "e2e/e2e_case.h"

namespace bulk_users::testing {
namespace {

class NumberRangeEndToEnd : public end_to_end {};

// A run that adds at least one number ends its log with this line and status 0, even if it had to
// pass over others.
const char* const SUCCESS = "Other extensions have been added successfully!\n";
// Ends the log, with status 255, when the words are well formed but nothing is added, as with
// count 0. A refused start number or a line break logs its own message without this line.
const char* const NOTHING_ADDED = "No extensions have been added, please check it.\n";

// Joins the expected sections in the order given, which has to be the order in which the run
// appends them.
std::string sections(const std::vector<std::string>& numbers, const std::string& secret) {
  std::string text;
  for (const auto& number : numbers) text += generated_section(number, "local", secret);
  return text;
}

TEST_F(NumberRangeEndToEnd, RangesAreGenerated) {
  // Number 12 alone is configured. The row that starts at 11 with count 3 therefore tries 11, 12
  // and 13, logs a message for 12 and appends 11 and 13; the count is of numbers tried, so 14 does
  // not make up for 12.
  const std::string existing = configured_sections(12, 1);
  // A row gives the name, the words, the configuration before (nullopt for no file), the uploads,
  // standard output, the run log, the appended sections and the status. Numbers keep the width of
  // START until they outgrow it: 007 is followed by 008 and 099 by 100, while 99 grows to 100.
  // COUNT is read as far as its digits go after leading blanks, so "3abc" is 3 and "abc" is 0.
  const e2e_case cases[] = {
      {"three words: random passwords, growing by a digit",
       {"98", "3", "local"},
       existing,
       {},
       "",
       SUCCESS,
       sections({"98", "99", "100"}, "{PASSWORD}"),
       0},
      {"four words: the given password, leading zeros kept",
       {"007", "2", "local", "s3cret"},
       existing,
       {},
       "",
       SUCCESS,
       sections({"007", "008"}, "s3cret"),
       0},
      {"past the leading 1: the next number up",
       {"08", "3", "local", "pw"},
       std::nullopt,
       {},
       "",
       SUCCESS,
       sections({"08", "09", "10"}, "pw"),
       0},
      {"long start number",
       {"1000099999", "2", "local", "pw"},
       existing,
       {},
       "",
       SUCCESS,
       sections({"1000099999", "1000100000"}, "pw"),
       0},
      {"a six-digit start rolls over whole",
       {"199999", "2", "local", "pw"},
       existing,
       {},
       "",
       SUCCESS,
       sections({"199999", "200000"}, "pw"),
       0},
      {"start 0",
       {"0", "2", "local", "pw"},
       existing,
       {},
       "",
       SUCCESS,
       sections({"0", "1"}, "pw"),
       0},
      {"leading zero rolls over",
       {"099", "2", "local", "pw"},
       existing,
       {},
       "",
       SUCCESS,
       sections({"099", "100"}, "pw"),
       0},
      {"empty start counts from 0",
       {"", "3", "local", "pw"},
       existing,
       {},
       "",
       SUCCESS,
       sections({"0", "1", "2"}, "pw"),
       0},
      {"an existing number gets its message and the next ones follow",
       {"11", "3", "local"},
       existing,
       {},
       "",
       "Extension NO.(12) is already existed, please check it.\n" + std::string(SUCCESS),
       sections({"11", "13"}, "{PASSWORD}"),
       0},
      {"count 0", {"5", "0", "local"}, existing, {}, "", NOTHING_ADDED, "", 255},
      {"negative count", {"5", "-4", "local"}, existing, {}, "", NOTHING_ADDED, "", 255},
      {"empty count", {"5", "", "local"}, existing, {}, "", NOTHING_ADDED, "", 255},
      {"count of letters", {"5", "abc", "local"}, existing, {}, "", NOTHING_ADDED, "", 255},
      {"count 3abc",
       {"5", "3abc", "local", "pw"},
       existing,
       {},
       "",
       SUCCESS,
       sections({"5", "6", "7"}, "pw"),
       0},
      {"count after blanks",
       {"5", "  3", "local", "pw"},
       existing,
       {},
       "",
       SUCCESS,
       sections({"5", "6", "7"}, "pw"),
       0},
      {"a semicolon in the password is escaped",
       {"5", "1", "local", "a;b"},
       existing,
       {},
       "",
       SUCCESS,
       sections({"5"}, "a\\;b"),
       0},
      {"an empty password gives random ones",
       {"5", "2", "local", ""},
       existing,
       {},
       "",
       SUCCESS,
       sections({"5", "6"}, "{PASSWORD}"),
       0},
      {"a start number with a letter is refused",
       {"1a", "3", "local"},
       existing,
       {},
       "",
       "Your extension number is not digit, please check it.\n",
       "",
       255},
      {"a signed start number is refused",
       {"+1", "3", "local"},
       existing,
       {},
       "",
       "Your extension number is not digit, please check it.\n",
       "",
       255},
      {"a line break in the dial rule is refused",
       {"5", "1", "local\n[6]"},
       existing,
       {},
       "",
       "Your dail-rule or password has a line break, please check it.\n",
       "",
       255},
      {"a line break in the password is refused",
       {"5", "1", "local", "pw\nallow=all"},
       existing,
       {},
       "",
       "Your dail-rule or password has a line break, please check it.\n",
       "",
       255},
  };
  for (const auto& c : cases) run_case(c);
}

// A password "-" is standard input's first line: it never stands on the
// command line, which every local account reads.
TEST_F(NumberRangeEndToEnd, APasswordGivenAsADashIsReadFromStandardInput) {
  // Expected both for no input at all and for an empty first line. An empty PASSWORD on the
  // command line asks for random ones, but an empty line here is refused.
  const std::string no_input = "The password cannot be read from standard input, please check it.\n";
  // The end of the line is not part of the password, be it LF or CR LF, and what follows the first
  // line is ignored, as the text "not this" shows.
  const struct {
    const char* name;
    std::string input;
    std::string log;
    std::string appended;
    int status;
  } rows[] = {
      {"a line", "Stdin-pw-800\nnot this\n", SUCCESS,
       generated_section("800", "local", "Stdin-pw-800") +
           generated_section("801", "local", "Stdin-pw-800"),
       0},
      {"a line with CR LF", "Stdin-pw-800\r\n", SUCCESS,
       generated_section("800", "local", "Stdin-pw-800") +
           generated_section("801", "local", "Stdin-pw-800"),
       0},
      {"nothing", "", no_input, "", 255},
      {"an empty line", "\n", no_input, "", 255},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // No users_extension.conf is written here, so the configuration read back at the end is
    // exactly what the run appended, or empty when it was refused.
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    run_options options;
    options.input = r.input;
    // The one line of input serves the whole range: 800 and 801 both expect the same secret.
    const run_result result = box.run({"800", "2", "local", "-"}, options);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(box.run_log(), r.log);
    EXPECT_EQ(box.config(), r.appended);
  }
}

// The two runs follow each other directly, so passwords drawn from the clock in seconds alone
// would most likely repeat. Two separate runs are needed, because one run could tell its own
// numbers apart without any better source.
TEST_F(NumberRangeEndToEnd, TwoRunsInTheSameSecondGetDifferentPasswords) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  ASSERT_EQ(box.run({"5", "1", "local"}).status, 0);
  ASSERT_EQ(box.run({"6", "1", "local"}).status, 0);
  const std::string config = box.config();
  // Checks the form of both sections first, so that the searches below have their text to find; on
  // a mismatch the configuration is printed.
  ASSERT_TRUE(matches_with_passwords(sections({"5", "6"}, "{PASSWORD}"), config)) << config;
  const std::size_t first = config.find("secret = ");
  const std::size_t second = config.find("secret = ", first + 1);
  // The text "secret = " has 9 characters, so 19 take in the first 10 of the value after it.
  EXPECT_NE(config.substr(first, 19), config.substr(second, 19));
}

}  // namespace
}  // namespace bulk_users::testing
