// Real faults, each bounded in count and time: SIGKILL at random points, a
// nearly full filesystem, and a file-size limit at every byte of a section.
#include <algorithm>
#include <chrono>
#include <random>
#include <set>

#include "e2e/e2e_case.h"

namespace bulk_users::testing {
namespace {

class FaultsEndToEnd : public end_to_end {};

const char* const FAILURE = "USERS_CONFIG_FILE is not open,fail!\n";
const char* const CANNOT_WRITE =
    "cannot write /etc/asterisk/users_extension.conf file,please check.\n";

constexpr int KILL_TRIALS = 40;

// The sections of `config` after `before`; each must be exactly the section
// `expected_section` gives for its number, except that with `torn_tail` the
// last may be cut short (a write that SIGKILL cut between pages, which the
// next run cuts off).
template <typename section_fn>
std::vector<std::string> whole_sections(const std::string& config, const std::string& before,
                                        const section_fn& expected_section,
                                        bool torn_tail = false) {
  std::vector<std::string> numbers;
  if (config.compare(0, before.size(), before) != 0) {
    ADD_FAILURE() << "the bytes before the run changed";
    return numbers;
  }
  for (std::size_t at = before.size(); at < config.size();) {
    std::size_t next = config.find("\n\n[", at + 2);
    if (next == std::string::npos) next = config.size();
    const std::string section = config.substr(at, next - at);
    const std::string number = section.substr(3, section.find(']') - 3);
    const std::string expected = expected_section(number);
    if (torn_tail && next == config.size() && section.size() < expected.size()) {
      EXPECT_EQ(section, expected.substr(0, section.size())) << "not a prefix of its section";
    } else {
      EXPECT_EQ(section, expected) << "a torn section";
    }
    numbers.push_back(number);
    at = next;
  }
  return numbers;
}

struct request {
  const char* name;
  std::vector<std::string> words;
  std::map<std::string, std::string> uploads;
  std::string (*section)(const std::string& number);
};

std::string range_section(const std::string& number) {
  return generated_section(number, "local", "pw");
}
std::string upload_section_of(const std::string& number) { return upload_section(number); }

std::string upload_of_500() {
  std::string text;
  for (int n = 2000; n < 2500; ++n) text += upload_line(std::to_string(n));
  return text;
}

std::size_t whole_size(const request& r, int sections) {
  std::size_t size = 0;
  for (int n = 2000; n < 2000 + sections; ++n) size += r.section(std::to_string(n)).size();
  return size;
}

long long microseconds_of_a_whole_run(const request& r) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  for (const auto& [name, bytes] : r.uploads) write_file(box.tmp(name), bytes);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(box.run(r.words).status, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Kills the request at random points, on a roomy and on a nearly full
// filesystem. What is left is whole sections, but for a last one that the
// kill cut between two pages; running the same request again cuts that one
// off and completes the set, each number once.
TEST_F(FaultsEndToEnd, KilledRequestsLeaveWholeSectionsAndCompleteWhenRunAgain) {
  const request requests[] = {
      {"a range of 500", {"2000", "500", "local", "pw"}, {}, range_section},
      {"an upload of 500 lines", {"up.csv"}, {{"up.csv", upload_of_500()}}, upload_section_of},
  };
  std::mt19937 random(20261218);
  for (const request& r : requests) {
    const long long whole_run = microseconds_of_a_whole_run(r);
    for (int trial = 0; trial < KILL_TRIALS; ++trial) {
      const bool nearly_full = trial % 2 == 1;
      SCOPED_TRACE(std::string(r.name) + (nearly_full ? ", nearly full" : "") + ", trial " +
                   std::to_string(trial));
      sandbox box;
      write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
      for (const auto& [name, bytes] : r.uploads) write_file(box.tmp(name), bytes);
      run_options options;
      options.kill_after_us =
          std::uniform_int_distribution<long long>(0, whole_run + whole_run / 4)(random);
      if (nearly_full) options.etc_tmpfs_bytes = 96 * 1024;  // about a third of the sections
      box.run(r.words, options);
      const bool finished = whole_sections(box.config(), "", r.section, true).size() == 500 &&
                            box.config().size() == whole_size(r, 500);

      // A run killed after its last section leaves a full PBX, which refuses more.
      const run_result again = box.run(r.words);
      EXPECT_EQ(again.status, finished ? 255 : 0);
      std::vector<std::string> numbers = whole_sections(box.config(), "", r.section);
      ASSERT_EQ(numbers.size(), 500u);
      std::sort(numbers.begin(), numbers.end());
      for (int n = 0; n < 500; ++n)
        ASSERT_EQ(numbers[static_cast<std::size_t>(n)], std::to_string(2000 + n));
    }
  }
}

// A file-size limit that falls at every byte of the second section: the
// file keeps the first whole, and the run reports the last append's failure.
// At every byte of the first, both fail and the file is as it was: the
// failure is still the report, since it is the cause.
TEST_F(FaultsEndToEnd, AWriteCutAtAnyByteLeavesAPrefixOfWholeSections) {
  // Large enough that the limit never cuts the run's stdout or run log.
  const std::string before = configured_sections(100, 200);
  const std::string first = generated_section("5", "local", "pw");
  const std::string second = generated_section("6", "local", "pw");
  for (std::size_t cut = 0; cut < first.size() + second.size(); ++cut) {
    const bool first_fits = cut >= first.size();
    SCOPED_TRACE("limit at byte " + std::to_string(cut));
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.etc("users_extension.conf"), before);
    const run_result result =
        box.run({"5", "2", "local", "pw"}, file_size_limit(before.size() + cut));
    ASSERT_EQ(box.config(), before + (first_fits ? first : ""));
    ASSERT_EQ(result.out,
              first_fits ? std::string(CANNOT_WRITE) : std::string(CANNOT_WRITE) + CANNOT_WRITE);
    ASSERT_EQ(box.run_log(), FAILURE);
    ASSERT_EQ(result.status, 255);
  }
}

}  // namespace
}  // namespace bulk_users::testing
