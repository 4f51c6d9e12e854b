// The lock is an flock on the configuration directory itself: it needs no
// new file anywhere, and the kernel drops it when the run ends, however it
// ends, so a killed run never leaves the PBX locked.
#include "pbx_state/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

namespace bulk_users {
namespace {

constexpr std::string_view LOCK_BUSY =
    "Another request is adding extensions, please try again later.\n";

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

}  // namespace

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

int run_lock::take(const std::string& users_config_file, lock_mode mode,
                   std::chrono::milliseconds wait, std::ostream& messages) {
  const std::string dir = directory_of(users_config_file);
  directory_ = unique_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const lock_result result =
        directory_.valid() ? try_lock(directory_.get(), mode) : lock_result::failed;
    if (result == lock_result::taken) return 0;
    if (result == lock_result::failed) {
      messages << "Cannot lock " << dir << " against other requests, please check it.\n";
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      messages << LOCK_BUSY;
      return -1;
    }
    std::this_thread::sleep_for(LOCK_POLL);
  }
}

}  // namespace bulk_users
