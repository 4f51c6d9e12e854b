// Tests that act as another account would: the web server's, which owns
// what it uploads and may write /tmp and /www.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "e2e/sandbox.h"

namespace bulk_users::testing {

inline constexpr uid_t NOBODY = 65534;

// A process of the unprivileged account `nobody`, running `body` until it
// returns or the test ends.
class unprivileged_process {
 public:
  explicit unprivileged_process(const std::function<void()>& body) {
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) {
        ::_exit(2);
      }
      body();
      ::_exit(0);
    }
  }
  ~unprivileged_process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  unprivileged_process(const unprivileged_process&) = delete;
  unprivileged_process& operator=(const unprivileged_process&) = delete;

 private:
  pid_t pid_ = -1;
};

// Only root can make a process of another account; elsewhere the races
// are skipped, saying so.
#define SKIP_WITHOUT_AN_UNPRIVILEGED_ACCOUNT()                                                  \
  do {                                                                                          \
    if (::geteuid() != 0) GTEST_SKIP() << "an unprivileged account needs root to be made here"; \
  } while (0)

// A sandbox the unprivileged account can reach, with its /tmp open to all.
inline void open_to_other_accounts(const sandbox& box) {
  ::chmod(box.root().c_str(), 0755);
  ::chmod(box.tmp().c_str(), 01777);
}

// Waits until `path` exists; false after a few seconds without it.
inline bool appears(const std::string& path) {
  const std::string dir = path.substr(0, path.find_last_of('/'));
  return comes_true_in(
      dir, [&] { return file_exists(path); }, std::chrono::seconds(5));
}

}  // namespace bulk_users::testing
