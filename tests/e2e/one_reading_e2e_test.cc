// Each request reads the configuration once, whatever its mode: the bytes
// the tool reads from the configuration's descriptors, as strace sees
// them, add up to the file's size.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "e2e/e2e_case.h"
#include "e2e/sections.h"

namespace bulk_users::testing {
namespace {

class OneReadingEndToEnd : public end_to_end {};

// The bytes read from every descriptor opened on the configuration,
// per process, from an strace of openat, read, pread64 and close.
long long bytes_read_from_config(const std::string& trace) {
  static const std::regex open(
      R"(^(\d+) +openat\(.*"(?:[^"]*/)?users_extension\.conf".* = (\d+)$)");
  static const std::regex read(R"(^(\d+) +(?:read|pread64)\((\d+),.* = (\d+)$)");
  static const std::regex close(R"(^(\d+) +close\((\d+)\))");
  std::map<std::string, bool> config_fds;  // "pid fd"
  long long bytes = 0;
  std::istringstream lines(trace);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, open)) {
      config_fds[m[1].str() + " " + m[2].str()] = true;
    } else if (std::regex_search(line, m, read)) {
      if (config_fds.count(m[1].str() + " " + m[2].str()) != 0) bytes += std::stoll(m[3].str());
    } else if (std::regex_search(line, m, close)) {
      config_fds.erase(m[1].str() + " " + m[2].str());
    }
  }
  return bytes;
}

TEST_F(OneReadingEndToEnd, EveryModeReadsTheConfigurationOnce) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const std::string config = generated_section("200", "local", "pw1234") +
                             generated_section("201", "local", "pw1234") +
                             generated_section("202", "local", "pw1234");
  const std::vector<std::vector<std::string>> requests = {
      {"300", "2", "local", "pw1234"},
      {"users.csv"},
      {"--remove", "201"},
      {"--replace", "users.csv"},
      {"--undo"},
      {"--export"},
      {"--export-pjsip"},
  };
  for (const auto& words : requests) {
    for (const bool check : {false, true}) {
      std::string line =
          "strace -f -qq -e trace=openat,read,pread64,close -o /tmp/trace "
          "/proc/self/fd/9";
      if (check) line += " --check";
      for (const auto& word : words) line += " " + word;
      SCOPED_TRACE(line);
      sandbox box;
      write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
      write_file(box.etc("users_extension.conf"), config);
      write_file(box.etc("users.conf"), "[general]\nhassip = yes\n#include users_extension.conf\n");
      write_file(box.etc("users_pjsip_wizard.conf"), "");
      write_file(box.tmp("users.csv"), upload_line("202", "Other1234") + upload_line("203"));
      if (words[0] == "--undo") {
        ASSERT_EQ(box.run({"400", "1", "local", "pw1234"}).status, 0);
      }
      const std::string before = box.config();
      run_options shell;
      shell.shell = true;
      const run_result result = box.run({line}, shell);
      EXPECT_NE(result.status, -1) << result.err;
      EXPECT_EQ(bytes_read_from_config(read_file(box.tmp("trace"))),
                static_cast<long long>(before.size()));
    }
  }
}

}  // namespace
}  // namespace bulk_users::testing
