// The lock is an flock on a file only root can open, in a directory only
// root can write, so no other account can hold up a request or unlink the
// file under it; the kernel drops it when the run ends, however it ends,
// so a killed run never leaves the PBX locked.
#include "pbx_state/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/file_layer.h"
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
bool is_own_regular_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Any account that can open the lock can hold it (an flock needs only a
// descriptor for reading): a lock another root process left readable is
// made root's alone.
int keep_to_root(const trusted_file& file) {
  if ((file.st.st_mode & 07777) == 0600) return 0;
  return set_owner_and_mode(file.fd.get(), static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0600);
}

// The file locked is still the one its name gives: a lock on a file
// unlinked meanwhile would exclude no later request.
bool still_named(const trusted_file& file) {
  struct stat named;
  return ::fstatat(file.dir.get(), file.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == file.st.st_dev && named.st_ino == file.st.st_ino;
}

}  // namespace

int run_lock::take(const std::string& lock_file, lock_mode mode, std::chrono::milliseconds wait,
                   std::ostream& messages, std::ostream* waiting) {
  const int flags = mode == lock_mode::exclusive ? O_RDWR | O_CREAT : O_RDONLY;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (int opens = 0;; ++opens) {
    trusted_file file;
    const int opened = open_trusted_file(lock_file, flags, file);
    if (opened != 0 && mode == lock_mode::shared && errno == ENOENT) return 0;
    if (opened != 0 || !is_own_regular_file(file.st) || opens > 3 ||
        keep_to_root(file) != 0) {
      write_message(messages, LOCK_FAILURE, lock_file);
      return -1;
    }
    lock_result result;
    while ((result = try_lock(file.fd.get(), mode)) == lock_result::busy) {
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
    if (result == lock_result::failed) {
      write_message(messages, LOCK_FAILURE, lock_file);
      return -1;
    }
    if (still_named(file)) {
      file_ = std::move(file.fd);
      return 0;
    }
  }
}

unique_fd hold_start_lock(const std::string& lock_file) {
  trusted_file file;
  if (open_trusted_file(lock_file, O_RDWR | O_CREAT, file) != 0 || !is_own_regular_file(file.st)) {
    return unique_fd();
  }
  // An open file description's lock: neither the flock of the run lock nor
  // another descriptor of this process gets in its way.
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_len = 1;
  while (::fcntl(file.fd.get(), F_OFD_SETLKW, &range) != 0) {
    if (errno != EINTR) return unique_fd();
  }
  return std::move(file.fd);
}

}  // namespace bulk_users
