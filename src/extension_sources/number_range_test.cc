/*
 * Runs tables of inputs through the count parser, the decimal-text arithmetic on numbers and range
 * words, and the generator that turns a start and a count into sections. The first three tests
 * call plain functions. The others share a fixture that owns a temporary directory, the numbers in
 * use, a log and a section writer on a real file; generate() lends these to generate_number_range,
 * and headers() reads back what reached the file. State carries over between calls within a test,
 * so a table of independent cases calls start_new_run() before each one, or expects each to be
 * refused before it writes.
 */
#include "extension_sources/number_range.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "extension_sources/random_password.h"
#include "test_support.h"

namespace bulk_users {
namespace {

using testing::matches_with_passwords;
using testing::read_file;
using testing::temp_dir;
using testing::write_file;

// The twenty-digit words would overflow a long long if read whole; read_count returns at the first
// digit that takes the value past INT_MAX, with 0 where a minus sign came first.
TEST(ReadCount, FollowsTheAtoiRuleAndClamps) {
  const std::pair<const char*, int> cases[] = {
      {"3", 3},
      {"  3", 3},
      {"3abc", 3},
      {"+3", 3},
      {"0", 0},
      {"-2", 0},
      {"", 0},
      {"abc", 0},
      {"\t\n7", 7},
      {"2147483647", 2147483647},
      {"99999999999999999999", 2147483647},
      {"-99999999999999999999", 0},
  };
  for (const auto& [word, count] : cases) EXPECT_EQ(read_count(word), count) << "'" << word << "'";
}

// The words of a remove: numbers and ranges, as the numbers they name.
// A word names what counting up from its first number reaches, width and
// leading zeros kept, and counts it without counting it out.
TEST(NumberWords, NameNumbersAndRangesWithTheirWidth) {
  struct word_case {
    std::string word;
    std::vector<std::string> named, not_named;
    std::string count;  ///< "" for a refused word
  };
  // Width decides as well as value: "099" equals 99, but counting up from "99" reaches three
  // digits only at 100, so a longer number with a leading zero is not named. In "007-7" both ends
  // have the value 7, which makes a range of one. The thirty nines show that no step goes through
  // a machine integer.
  const word_case cases[] = {
      {"7", {"7"}, {"07", "8"}, "1"},
      {"0099-0101", {"0099", "0100", "0101"}, {"099", "100", "0102"}, "3"},
      {"99-101", {"99", "100", "101"}, {"099", "0100", "102"}, "3"},
      {"007-7", {"007"}, {"7", "008"}, "1"},
      {"3500-3599", {"3500", "3599"}, {"3499", "3600", "03500"}, "100"},
      {"1-" + std::string(30, '9'), {"5", std::string(30, '9')}, {"0"}, std::string(30, '9')},
      {"8-7", {}, {}, ""},
      {"1-", {}, {}, ""},
      {"-1", {}, {}, ""},
      {"1-2-3", {}, {}, ""},
      {"+1", {}, {}, ""},
      {"", {}, {}, ""},
  };
  for (const word_case& c : cases) {
    SCOPED_TRACE(c.word);
    std::vector<number_word> words;
    std::ostringstream log;
    const int status = number_words_of({c.word}, words, log);
    EXPECT_EQ(status, c.count.empty() ? -1 : 0);
    EXPECT_EQ(log.str().empty(), !c.count.empty()) << log.str();
    // A refused word leaves the vector empty, so the checks on words[0] below must not run.
    if (c.count.empty()) continue;
    ASSERT_EQ(words.size(), 1u);
    for (const std::string& n : c.named) EXPECT_TRUE(words[0].names(n)) << n;
    for (const std::string& n : c.not_named) EXPECT_FALSE(words[0].names(n)) << n;
    EXPECT_EQ(words[0].count(), c.count);
  }
  // The borrow runs through all three zeros and leaves "0999", whose leading zero is then dropped.
  // Equal values leave "000", of which one digit stays.
  EXPECT_EQ(decimal_difference("1000", "1"), "999");
  EXPECT_EQ(decimal_difference("0100", "100"), "0");
}

TEST(IncrementNumber, KeepsWidthAndLeadingZeros) {
  // "099" becomes "100" by carrying into its own zero, while "99" has no digit left to take the
  // carry and gets a "1" put in front.
  const std::pair<const char*, const char*> cases[] = {
      {"98", "99"},         {"99", "100"},  {"007", "008"},
      {"08", "09"},         {"09", "10"},   {"0", "1"},
      {"099", "100"},       {"9", "10"},    {"1000099999", "1000100000"},
      {"199999", "200000"}, {"000", "001"},
  };
  for (const auto& [from, to] : cases) {
    std::string number = from;
    increment_number(number);
    EXPECT_EQ(number, to) << from;
  }
}

// The order of the members matters: config needs dir, file opens config, and writer is built on
// file. Destruction runs the other way, so the directory goes after the file and the writer.
class GenerateNumberRange : public ::testing::Test {
 protected:
  mode_outcome generate(const std::string& start, const std::string& count,
                        const std::optional<std::string>& password) {
    mode_context ctx{numbers, *writer, log, out, &draw};
    return generate_number_range(start, count, "local", password, ctx);
  }
  // A run of its own: an empty PBX, a new writer.
  void start_new_run() {
    // The old writer goes before the config_file it was built on is replaced.
    writer.reset();
    ::unlink(config.c_str());
    numbers = existing_numbers{};
    file = config_file{};
    ASSERT_EQ(file.open(config, config_access::write), 0);
    writer.emplace(file, tpl, out);
  }
  // The names of the sections written, one per line.
  std::string headers() {
    std::string text = read_file(config);
    std::string names;
    // In "\n[98]" the match is at 0 and the bracket closes at 4, so the name starts at 2 and is 4
    // - 0 - 2 = 2 characters long.
    for (std::size_t at = text.find("\n["); at != std::string::npos;
         at = text.find("\n[", at + 1)) {
      names += text.substr(at + 2, text.find(']', at) - at - 2) + "\n";
    }
    return names;
  }
  temp_dir dir;
  std::string config = dir / "users_extension.conf";
  existing_numbers numbers;
  settings_template tpl;
  std::ostringstream log;
  std::ostringstream out;
  random_pool random{system_random_bytes};
  secret_source draw = [this](std::string& secret) {
    return make_random_password(random, secret, log);
  };
  // GoogleTest's ASSERT macros need a function that returns void; this one returns the file, hence
  // EXPECT.
  config_file file = [this] {
    config_file opened;
    EXPECT_EQ(opened.open(config, config_access::write), 0);
    return opened;
  }();
  std::optional<section_writer> writer{std::in_place, file, tpl, out};
};

TEST_F(GenerateNumberRange, NumbersCountUpFromTheStart) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"98", "3", "98\n99\n100\n"},
      {"007", "2", "007\n008\n"},
      {"0", "1", "0\n"},
      {"", "3", "0\n1\n2\n"},
      {"08", "3", "08\n09\n10\n"},
      {"0", "2", "0\n1\n"},
      {"12345", "2", "12345\n12346\n"},
      {"0012345", "2", "0012345\n0012346\n"},
      {"1000099999", "2", "1000099999\n1000100000\n"},
      {"5", "0", ""},
      {"5", "-1", ""},
      {"5", "", ""},
      {"5", "x", ""},
      {"5", "2x", "5\n6\n"},
  };
  for (const auto& [start, count, expected] : cases) {
    start_new_run();
    EXPECT_EQ(generate(start, count, "pw"), mode_outcome::completed) << start;
    EXPECT_EQ(headers(), expected) << "start '" << start << "' count '" << count << "'";
  }
  // The log gathers over all the cases, so one look at the end shows that none was refused and no
  // number skipped.
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(writer->last_result(), 0);
}

// With 450 of 500 places taken, 50 are free. From 1440, a count of 60 ends at 1499: ten numbers
// are in use and 50 are new, which just fits. A count of 61 adds 1500 as the 51st new one. The
// huge count is clamped to INT_MAX, yet the scan ends at its 51st new number.
TEST_F(GenerateNumberRange, ARangeMustFitTheFreePlacesWhole) {
  const char* const only_50 =
      "Only 50 more extensions fit in your pbx (the maximum is 500), please check it.\n";
  struct cap_case {
    const char* name;
    const char* start;
    const char* count;
    const char* refusal;  // nullptr: the range is generated
  };
  // 450 in use: 1000 to 1449.
  const cap_case cases[] = {
      {"50 new numbers fit", "2000", "50", nullptr},
      {"51 do not", "2000", "51", only_50},
      {"numbers in use do not count", "1440", "60", nullptr},
      {"but the new ones do", "1440", "61", only_50},
      {"a huge count is refused at once", "2000", "99999999999", only_50},
      {"a count of 0 runs no pass", "2000", "0", nullptr},
  };
  for (const auto& c : cases) {
    start_new_run();
    for (int n = 1000; n < 1450; ++n) numbers.add(std::to_string(n));
    std::ostringstream case_log;
    mode_context ctx{numbers, *writer, case_log, out};
    EXPECT_EQ(generate_number_range(c.start, c.count, "local", "pw", ctx),
              c.refusal ? mode_outcome::stopped : mode_outcome::completed)
        << c.name;
    if (c.refusal) {
      EXPECT_EQ(case_log.str(), c.refusal) << c.name;
      // A refusal must come before the first section is written; the check also relies on opening
      // the config not creating it.
      EXPECT_FALSE(testing::file_exists(config)) << c.name;
    } else {
      EXPECT_LE(numbers.count(), 500) << c.name;
    }
  }
}

// A skipped number uses up one pass of the count: three passes from 11 give two sections, and 14
// is not added to make up for it.
TEST_F(GenerateNumberRange, ExistingNumbersAreSkippedWithTheirMessage) {
  numbers.add("12");
  EXPECT_EQ(generate("11", "3", std::nullopt), mode_outcome::completed);
  EXPECT_EQ(headers(), "11\n13\n");
  EXPECT_EQ(log.str(), "Extension NO.(12) is already existed, please check it.\n");
}

// Each case breaks one rule only, so its message shows which check stopped it. " 1" is refused
// although read_count would skip the blank, since a start must be digits throughout.
TEST_F(GenerateNumberRange, RefusedWordsStopTheModeBeforeAnySection) {
  const std::tuple<std::string, std::string, std::string, const char*> cases[] = {
      {"1a", "local", "pw", "Your extension number is not digit, please check it.\n"},
      {"-1", "local", "pw", "Your extension number is not digit, please check it.\n"},
      {" 1", "local", "pw", "Your extension number is not digit, please check it.\n"},
      {"1", "lo\ncal", "pw", "Your dail-rule or password has a line break, please check it.\n"},
      {"1", "local", "p\rw", "Your dail-rule or password has a line break, please check it.\n"},
      {"1", std::string(256, 'r'), "pw",
       "Your extension number, dail-rule or password is longer than 255 characters, please "
       "check it.\n"},
      {std::string(256, '1'), "local", "pw",
       "Your extension number, dail-rule or password is longer than 255 characters, please "
       "check it.\n"},
  };
  for (const auto& [start, rule, password, message] : cases) {
    std::ostringstream case_log;
    mode_context ctx{numbers, *writer, case_log, out};
    EXPECT_EQ(generate_number_range(start, "3", rule, password, ctx), mode_outcome::stopped);
    EXPECT_EQ(case_log.str(), message) << start << " / " << rule << " / " << password;
  }
  EXPECT_FALSE(testing::file_exists(config));
}

// Passwords of blanks alone must also get past the check that refuses a secret with blanks around
// it, or the mode would stop here.
TEST_F(GenerateNumberRange, PasswordsThatReadAsEmptyGiveRandomOnes) {
  const std::optional<std::string> passwords[] = {"", std::nullopt, " ", "\t", " \t\x01 "};
  int number = 700;
  for (const auto& password : passwords) {
    EXPECT_EQ(generate(std::to_string(number++), "1", password), mode_outcome::completed);
  }
  ASSERT_EQ(writer->flush_appended_sections(), 0);
  const std::string text = read_file(config);
  std::vector<std::string> secrets;
  for (std::size_t at = text.find("secret = "); at != std::string::npos;
       at = text.find("secret = ", at + 1)) {
    // The slice keeps the line feed, as the pattern below ends with one.
    secrets.push_back(text.substr(at, text.find('\n', at) + 1 - at));
    EXPECT_TRUE(matches_with_passwords("secret = {PASSWORD}\n", secrets.back())) << secrets.back();
  }
  EXPECT_EQ(secrets.size(), 5u);
  std::sort(secrets.begin(), secrets.end());
  // std::unique drops only neighbours that are equal, hence the sort; it returns the end only
  // where all five secrets differ.
  EXPECT_EQ(std::unique(secrets.begin(), secrets.end()), secrets.end());
}

}  // namespace
}  // namespace bulk_users
