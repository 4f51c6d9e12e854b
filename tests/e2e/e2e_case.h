// End-to-end cases as rows: files before, words, then exact stdout, run
// log, appended bytes and exit status.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/sandbox.h"
#include "e2e/sections.h"

namespace bulk_users::testing {

/// Every end-to-end test: it skips, saying why, where no private mount
/// namespace can be made, and fails there instead under CI, which must run it.
class end_to_end : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = why_end_to_end_cannot_run();
    if (reason.empty()) return;
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true")
      FAIL() << "CI must run this test, but " << reason;
    GTEST_SKIP() << reason;
  }
};

struct e2e_case {
  const char* name = "";
  std::vector<std::string> words = {};
  std::optional<std::string> config_before = {};    ///< users_extension.conf; missing when unset
  std::map<std::string, std::string> uploads = {};  ///< files in /tmp
  std::string out = {};
  std::string log = {};
  std::string appended = {};  ///< "{PASSWORD}" stands for any random password
  int status = 0;
  run_options options = {};
  std::optional<std::string> general = SAMPLE_GENERAL_SETTINGS;  ///< missing when unset
  std::string err = {};
  std::optional<std::string> log_before = {};  ///< a run log left by an earlier request
  /// A request that only reads (an option): every file stays as it was, the
  /// run log included.
  bool changes_nothing = false;
};

inline void prepare(const sandbox& box, const e2e_case& c) {
  if (c.general) write_file(box.etc("users_general.ini"), *c.general);
  if (c.config_before) write_file(box.etc("users_extension.conf"), *c.config_before);
  for (const auto& [name, bytes] : c.uploads) write_file(box.tmp(name), bytes);
  if (c.log_before) {
    ::mkdir(box.www("log").c_str(), 0755);
    write_file(box.www("log/bulk_users.log"), *c.log_before);
  }
}

// What a run may change: the run log, the configuration, the number list
// and the lock file. Every other file must stay as it was.
inline std::map<std::string, std::string> files_a_run_keeps(const sandbox& box) {
  std::map<std::string, std::string> files = box.files();
  for (const char* changed :
       {"www/log", "www/log/bulk_users.log", "etc/users_extension.conf", "tmp/users_number",
        "run/bulk_users.lock", "var/bulk-users", "var/bulk-users/journal"}) {
    files.erase(changed);
  }
  return files;
}

// Holds the run lock as another request would: an flock on the lock file
// that the tool sees as /run/bulk_users.lock.
class held_lock {
 public:
  explicit held_lock(const sandbox& box)
      : fd_(::open(box.lock_file().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~held_lock() { release(); }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

/// Runs a case in a fresh sandbox and checks every output byte for byte.
inline void run_case(const e2e_case& c) {
  SCOPED_TRACE(c.name);
  sandbox box;
  prepare(box, c);
  const auto all_before = box.files();
  const auto kept_before = files_a_run_keeps(box);
  const run_result result = box.run(c.words, c.options);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.status, c.status);
  if (c.changes_nothing) {
    EXPECT_EQ(box.files(), all_before);
    return;
  }
  EXPECT_EQ(files_a_run_keeps(box), kept_before) << "a file the run must leave alone changed";
  EXPECT_EQ(box.run_log(), c.log);
  const std::string expected_config = c.config_before.value_or("") + c.appended;
  const std::string config = box.config();
  if (expected_config.find("{PASSWORD}") == std::string::npos) {
    EXPECT_EQ(config, expected_config);
  } else {
    EXPECT_TRUE(matches_with_passwords(expected_config, config)) << "expected:\n"
                                                                 << expected_config << "\nactual:\n"
                                                                 << config;
  }
}

}  // namespace bulk_users::testing
