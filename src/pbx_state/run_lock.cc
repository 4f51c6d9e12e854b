// The lock is an flock on a file only root can open, so no other account
// can hold up a request; the kernel drops it when the run ends, however it
// ends, so a killed run never leaves the PBX locked.
#include "pbx_state/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/file_io.h"
#include "common/messages.h"

namespace bulk_users {
namespace {

// Short enough that runs queued behind each other follow closely.
constexpr std::chrono::milliseconds LOCK_POLL{5};

enum class lock_result { taken, busy, failed };

lock_result try_lock(int fd, lock_mode mode) {
  const int operation = (mode == lock_mode::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(fd, operation) != 0) {
    if (errno == EWOULDBLOCK) return lock_result::busy;
    if (errno != EINTR) return lock_result::failed;
  }
  return lock_result::taken;
}

// A file of another owner there could be held by that owner.
bool is_own_regular_file(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

int run_lock::take(const std::string& users_config_file, lock_mode mode,
                   std::chrono::milliseconds wait, std::ostream& messages, std::ostream* waiting) {
  const std::string dir = directory_of(users_config_file);
  const std::string path = dir + std::string(RUN_LOCK_FILE);
  const int flags = mode == lock_mode::exclusive ? O_RDWR | O_CREAT : O_RDONLY;
  file_ = unique_fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!file_.valid() && mode == lock_mode::shared && errno == ENOENT) return 0;
  if (file_.valid() && !is_own_regular_file(file_.get())) file_ = unique_fd();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const lock_result result = file_.valid() ? try_lock(file_.get(), mode) : lock_result::failed;
    if (result == lock_result::taken) return 0;
    if (result == lock_result::failed) {
      messages << LOCK_FAILURE_BEFORE << dir << LOCK_FAILURE_AFTER;
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      messages << LOCK_BUSY;
      return -1;
    }
    if (waiting != nullptr) {
      *waiting << LOCK_WAITING << std::flush;
      waiting = nullptr;
    }
    std::this_thread::sleep_for(LOCK_POLL);
  }
}

}  // namespace bulk_users
