#include "pbx_state/existing_numbers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "pbx_state/config_file.h"
#include "test_support.h"

namespace bulk_users {
namespace {

using testing::read_file;
using testing::repeat;
using testing::temp_dir;
using testing::write_file;

class LoadExistingNumbers : public ::testing::Test {
 protected:
  int load(const std::string& config_text) {
    write_file(config, config_text);
    return load_from_file();
  }
  int load_from_file() {
    config_file file;
    (void)file.open(config, config_access::read);
    return read_existing_numbers(users_conf, file, list, numbers, log);
  }
  temp_dir dir;
  std::string config = dir / "users_extension.conf";
  std::string users_conf = dir / "users.conf";
  std::string list = dir / "users_number";
  existing_numbers numbers;
  std::ostringstream log;
};

// The numbers in use are the sections Asterisk reads, headers found as it
// finds them; those that begin with a digit are listed and counted.
TEST_F(LoadExistingNumbers, ListsTheNumberedSectionsAsteriskReads) {
  ASSERT_EQ(load("[general]\n[801]\nsecret = a\n [802]\n[803] ; desk\n[8a]\r\n[804]\r\n"
                 "[ab]\n[805\n[806]]x\n#[807]\n[801](+)\nmailbox = 1\n"),
            0);
  EXPECT_EQ(read_file(list), "801\n802\n803\n8a\n804\n806\n");
  EXPECT_EQ(numbers.entries(), (std::vector<std::string>{"801", "802", "803", "8a", "804", "806"}));
  for (const char* number : {"801", "802", "803", "804", "806", "8a", "ab"}) {
    EXPECT_TRUE(numbers.find_existing_number(number)) << number;
  }
  EXPECT_FALSE(numbers.find_existing_number("805"));
  EXPECT_FALSE(numbers.find_existing_number("807"));
  EXPECT_EQ(numbers.count(), 6);
  EXPECT_EQ(log.str(), "");
}

// Through users.conf: its own sections, those of every file it includes,
// and a header a block comment closes on ("--;[101]" is [101]); a header a
// block comment of the configuration disables still holds its number, one
// in another file's comment does not.
TEST_F(LoadExistingNumbers, CountsEverySectionAsteriskReadsThroughUsersConf) {
  write_file(users_conf, "[general]\n[1001]\n#include users_extension.conf\n#include other.conf\n");
  write_file(dir / "other.conf", "[400]\n;-- [401] --;\n");
  ASSERT_EQ(load(";-- x\n--;[101]\n;-- [102] --;\n  [103]\n"), 0);
  EXPECT_EQ(read_file(list), "1001\n101\n102\n103\n400\n");
  for (const char* number : {"1001", "101", "102", "103", "400"}) {
    EXPECT_TRUE(numbers.find_existing_number(number)) << number;
  }
  EXPECT_FALSE(numbers.find_existing_number("401"));
  // A configuration not made yet reads as empty where users.conf names it;
  // another missing include makes users.conf unreadable, as for Asterisk.
  ::unlink(config.c_str());
  ASSERT_EQ(load_from_file(), 0);
  EXPECT_EQ(read_file(list), "1001\n400\n");
  ::unlink((dir / "other.conf").c_str());
  EXPECT_EQ(load_from_file(), -1);
  EXPECT_EQ(log.str(), "Cannot read " + (dir / "other.conf") + ", please check it.\n");
}

// Indented headers count towards 500 as any other: Asterisk strips the
// blanks before it reads a header.
TEST_F(LoadExistingNumbers, IndentedHeadersCountTowardsTheCap) {
  std::string sections;
  for (int n = 2000; n < 2500; ++n) sections.append(" [").append(std::to_string(n)).append("]\n");
  EXPECT_EQ(load(sections), -1);
  EXPECT_EQ(
      log.str(),
      "PBX have 500 or more than extensions,fail to add extensions in PBX,Please check it.\n");
}

TEST_F(LoadExistingNumbers, NumbersCompareAsText) {
  ASSERT_EQ(load("[07]\n"), 0);
  EXPECT_TRUE(numbers.find_existing_number("07"));
  EXPECT_FALSE(numbers.find_existing_number("7"));
  EXPECT_FALSE(numbers.find_existing_number("07 "));
}

TEST_F(LoadExistingNumbers, MissingConfigurationGivesAnEmptyList) {
  ASSERT_EQ(load_from_file(), 0);
  EXPECT_EQ(numbers.count(), 0);
  EXPECT_EQ(read_file(list), "");
}

TEST_F(LoadExistingNumbers, ALongHeaderIsOneEntry) {
  const std::string header = "[1" + std::string(600, '0') + "]\n";
  ASSERT_EQ(load(header + "[2]\n"), 0);
  EXPECT_EQ(numbers.count(), 2);
  EXPECT_TRUE(numbers.find_existing_number("1" + std::string(78, '0')));
}

TEST_F(LoadExistingNumbers, RefusesAtFiveHundredNotBelow) {
  std::string sections;
  for (int n = 1000; n < 1499; ++n)
    sections.append("[").append(std::to_string(n)).append("]\nsecret = x\n");
  ASSERT_EQ(load(sections), 0);
  EXPECT_EQ(numbers.count(), 499);

  EXPECT_EQ(load(sections + "[1499]\n" + repeat("[2000]\n", 3)), -1);
  EXPECT_EQ(
      log.str(),
      "PBX have 500 or more than extensions,fail to add extensions in PBX,Please check it.\n");
}

TEST_F(LoadExistingNumbers, APlantedSymlinkIsReplacedAndItsTargetUntouched) {
  const std::string victim = dir / "victim";
  write_file(victim, "keep me\n");
  ASSERT_EQ(::symlink(victim.c_str(), list.c_str()), 0);
  ASSERT_EQ(load("[801]\n"), 0);
  EXPECT_EQ(read_file(victim), "keep me\n");
  struct stat st;
  ASSERT_EQ(::lstat(list.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(list), "801\n");
}

TEST_F(LoadExistingNumbers, UnwritableListIsReportedInTheRunLog) {
  list = dir / "missing/dir/users_number";
  EXPECT_EQ(load("[801]\n"), -1);
  EXPECT_EQ(log.str(), "File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n");
}

TEST_F(LoadExistingNumbers, UnreadableConfigurationRefusesTheRun) {
  ASSERT_EQ(::mkdir(config.c_str(), 0755), 0);
  EXPECT_EQ(load_from_file(), -1);
  EXPECT_EQ(log.str(), "Cannot read " + config + ", please check it.\n");
}

}  // namespace
}  // namespace bulk_users
