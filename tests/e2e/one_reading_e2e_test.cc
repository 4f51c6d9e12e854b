// Each request reads the configuration once, whatever its mode: the bytes
// the tool reads from the configuration's descriptors, as strace sees
// them, add up to the file's size.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "e2e/e2e_case.h"
#include "e2e/sections.h"

namespace bulk_users::testing {
namespace {

class OneReadingEndToEnd : public end_to_end {};

// The bytes read from every descriptor opened on the configuration,
// per process, from an strace of openat, read, pread64 and close: lines
// "PID call(ARGS) = RESULT".
long long bytes_read_from_config(const std::string& trace) {
  // Descriptor numbers are per process, so 4 in one process and 4 in another are different files;
  // the key joins both, as in "71 4".
  std::set<std::string> config_fds;  // "pid fd"
  long long bytes = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    // strace may pad the process number with several blanks, so the call's name starts at the next
    // character that is not one.
    const std::size_t call_at = line.find_first_not_of(' ', space);
    const std::size_t paren = line.find('(', call_at);
    // The last " = " is taken, because the data shown in the arguments may hold one too, as
    // "secret = pw1234" does.
    const std::size_t equals = line.rfind(" = ");
    // Lines without a result, such as calls shown as unfinished, cannot be counted.
    if (space == std::string::npos || paren == std::string::npos || equals == std::string::npos) {
      continue;
    }
    const std::string pid = line.substr(0, space);
    const std::string call = line.substr(call_at, paren - call_at);
    // The result ends at the next blank, so "-1 ENOENT (No such file or directory)" gives "-1",
    // which the digit tests below reject.
    const std::string result = line.substr(equals + 3, line.find(' ', equals + 3) - equals - 3);
    const std::string first = line.substr(paren + 1, line.find(',', paren) - paren - 1);
    // The closing quote in the search keeps out longer names such as users_extension.conf.bak.
    if (call == "openat" && line.find("users_extension.conf\"") != std::string::npos &&
        result.find_first_not_of("0123456789") == std::string::npos) {
      config_fds.insert(pid + " " + result);
    } else if ((call == "read" || call == "pread64") && config_fds.count(pid + " " + first) != 0 &&
               !result.empty() && result.find_first_not_of("0123456789") == std::string::npos) {
      // The result is what was really read, not the size asked for; the read that meets the end of
      // the file adds 0.
      bytes += std::stoll(result);
    } else if (call == "close") {
      // Once closed, the number may be given to another file, whose reads must not count. close
      // has one argument, so it ends at the parenthesis.
      config_fds.erase(pid + " " + line.substr(paren + 1, line.find(')', paren) - paren - 1));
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
      // -f follows child processes, and the trace lands in the sandbox's /tmp, where it is read
      // back after the run. The traced program is the one open on descriptor 9.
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
      // 202 is configured and 203 is new, so the upload has work for an import and for --replace.
      write_file(box.tmp("users.csv"), upload_line("202", "Other1234") + upload_line("203"));
      // An undo needs an earlier request. It runs without strace, so its reads are not in the
      // trace.
      if (words[0] == "--undo") {
        ASSERT_EQ(box.run({"400", "1", "local", "pw1234"}).status, 0);
      }
      // Taken after the setup and before the traced run, because the request may itself change the
      // file's size.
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
