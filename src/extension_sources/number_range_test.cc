#include "extension_sources/number_range.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"

namespace bulk_users {
namespace {

using testing::matches_with_passwords;
using testing::read_file;
using testing::temp_dir;
using testing::write_file;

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

TEST(IncrementNumber, KeepsWidthAndLeadingZeros) {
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

class GenerateNumberRange : public ::testing::Test {
 protected:
  mode_outcome generate(const std::string& start, const std::string& count,
                        const std::optional<std::string>& password) {
    mode_context ctx{numbers, writer, log, out, random};
    return generate_number_range(start, count, "local", password, ctx);
  }
  // The names of the sections written, one per line.
  std::string headers() {
    std::string text = read_file(config);
    std::string names;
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
  section_writer writer{config, tpl, out};
  random_pool random{system_random_bytes};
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
    ::unlink(config.c_str());
    EXPECT_EQ(generate(start, count, "pw"), mode_outcome::completed) << start;
    EXPECT_EQ(headers(), expected) << "start '" << start << "' count '" << count << "'";
  }
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(writer.last_result(), 0);
}

TEST_F(GenerateNumberRange, ExistingNumbersAreSkippedWithTheirMessage) {
  numbers.add("12");
  EXPECT_EQ(generate("11", "3", std::nullopt), mode_outcome::completed);
  EXPECT_EQ(headers(), "11\n13\n");
  EXPECT_EQ(log.str(), "Extension NO.(12) is already existed, please check it.\n");
}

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
    mode_context ctx{numbers, writer, case_log, out, random};
    EXPECT_EQ(generate_number_range(start, "3", rule, password, ctx), mode_outcome::stopped);
    EXPECT_EQ(case_log.str(), message) << start << " / " << rule << " / " << password;
  }
  EXPECT_FALSE(testing::file_exists(config));
}

TEST_F(GenerateNumberRange, EmptyOrMissingPasswordGivesRandomOnes) {
  EXPECT_EQ(generate("700", "1", ""), mode_outcome::completed);
  EXPECT_EQ(generate("701", "1", std::nullopt), mode_outcome::completed);
  const std::string text = read_file(config);
  std::size_t first = text.find("secret = ");
  std::size_t second = text.find("secret = ", first + 1);
  EXPECT_TRUE(matches_with_passwords("secret = {PASSWORD}\n", text.substr(first, 20)));
  EXPECT_TRUE(matches_with_passwords("secret = {PASSWORD}\n", text.substr(second, 20)));
  EXPECT_NE(text.substr(first, 20), text.substr(second, 20));
}

}  // namespace
}  // namespace bulk_users
