// The configuration is opened here alone, once a request holds the run
// lock, so every part of the request reads and appends to the same file:
// one that is replaced by name meanwhile changes nothing this request
// does. An append-only file opens for appending (O_APPEND) and reading.
#include "pbx_state/config_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/constants.h"
#include "common/file_io.h"
#include "pbx_state/secret_file_rights.h"
#include "pbx_state/torn_section.h"

namespace bulk_users {

int config_file::open(const std::string& path, config_access access) {
  path_ = path;
  if (access == config_access::write) {
    remove_leftover_replacements(path);  // of a rewrite that was killed
    fd_ = open_file(path, O_RDWR | O_APPEND);
    appendable_ = fd_.valid();
  }
  if (!fd_.valid()) fd_ = open_file(path, O_RDONLY);
  if (!fd_.valid()) {
    unreadable_ = errno != ENOENT;
    return unreadable_ ? -1 : 0;
  }
  return ::fstat(fd_.get(), &identity_);
}

int config_file::repair_torn_section() {
  if (!fd_.valid()) return 0;  // a missing file has no torn section
  const off_t start = torn_section_start(fd_.get());
  if (start < 0) {
    remove_pending_note(fd_.get());  // stale, or none
    return 0;
  }
  if (!appendable_ || ::ftruncate(fd_.get(), start) != 0 || ::fsync(fd_.get()) != 0) return -1;
  remove_pending_note(fd_.get());
  return 0;
}

int config_file::read_as_repaired(bool foresee_cut) {
  if (!fd_.valid()) return 0;
  const off_t start = torn_section_start(fd_.get());
  if (start < 0) return 0;
  read_limit_ = start;
  // Only a file root can write can be cut.
  return !foresee_cut || open_file(path_, O_RDWR).valid() ? 0 : -1;
}

int config_file::open_for_append(const std::string& asterisk_conf) {
  if (appendable_) return fd_.get();
  for (;;) {
    unique_fd fd = open_file(path_, O_RDWR | O_APPEND);
    if (!fd.valid() && errno == ENOENT) {
      fd = open_file(path_, O_RDWR | O_APPEND | O_CREAT | O_EXCL, 0600);
      if (!fd.valid() && errno == EEXIST) continue;  // made outside the run lock meanwhile
      if (fd.valid()) {
        created_ = true;
        // Failing that it stays private.
        (void)give_secret_file_rights(fd.get(), asterisk_conf, directory_of(path_));
      }
    }
    if (!fd.valid() || ::fstat(fd.get(), &identity_) != 0) return -1;
    fd_ = std::move(fd);
    appendable_ = true;
    return fd_.get();
  }
}

int config_file::sync_appended() {
  if (!fd_.valid() || ::fsync(fd_.get()) != 0) return -1;
  if (!created_) return 0;
  unique_fd dir = open_file(directory_of(path_), O_RDONLY | O_DIRECTORY);
  return dir.valid() && ::fsync(dir.get()) == 0 ? 0 : -1;
}

int config_file::cut_to(off_t size) {
  if (!appendable_ || ::ftruncate(fd_.get(), size) != 0 || ::fsync(fd_.get()) != 0) return -1;
  return 0;
}

bool config_file::is_still_at_path() const {
  struct stat st;
  return fd_.valid() && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == identity_.st_dev &&
         st.st_ino == identity_.st_ino;
}

int config_file::read_contents(std::string& text) const {
  text.clear();
  if (!fd_.valid()) return 0;
  char buffer[64 * 1024];
  for (off_t at = 0;;) {
    std::size_t wanted = sizeof buffer;
    if (read_limit_)
      wanted = std::min<std::size_t>(wanted, static_cast<std::size_t>(*read_limit_ - at));
    if (wanted == 0) return 0;
    const ssize_t n = ::pread(fd_.get(), buffer, wanted, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

namespace {

// An append-only or immutable file keeps its bytes: only the kernel's
// flags tell, since such a file still opens for appending.
bool may_only_be_appended(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;  // no such flags here
  return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

constexpr std::string_view BACKUP_SUFFIX = ".bak";

bool keep_as_backup(const std::string& path, const std::string& backup) {
  return (::unlink(backup.c_str()) == 0 || errno == ENOENT) &&
         ::link(path.c_str(), backup.c_str()) == 0;
}

// The names the file has beyond its own: another hard link is a second
// name an edit through one would not show through, but the backup link a
// killed rewrite left is the tool's own.
nlink_t other_names(const struct stat& named, const std::string& backup) {
  struct stat st;
  const bool backup_is_it =
      ::lstat(backup.c_str(), &st) == 0 && st.st_dev == named.st_dev && st.st_ino == named.st_ino;
  return named.st_nlink - 1 - (backup_is_it ? 1 : 0);
}

}  // namespace

int config_file::replace_contents(std::string_view text) {
  const std::string backup = path_ + std::string(BACKUP_SUFFIX);
  struct stat named;
  if (!fd_.valid() || ::lstat(path_.c_str(), &named) != 0 || !S_ISREG(named.st_mode) ||
      named.st_dev != identity_.st_dev || named.st_ino != identity_.st_ino ||
      other_names(named, backup) != 0 || may_only_be_appended(fd_.get())) {
    return -1;
  }
  std::string temp = replacement_template(path_);
  unique_fd fd(::mkostemp(temp.data(), O_CLOEXEC));  // 0600 until the rights are set
  if (!fd.valid()) return -1;
  const bool made = ::fchown(fd.get(), identity_.st_uid, identity_.st_gid) == 0 &&
                    ::fchmod(fd.get(), identity_.st_mode & 07777) == 0 &&
                    write_all(fd.get(), text) == 0 && ::fsync(fd.get()) == 0 &&
                    (created_ || keep_as_backup(path_, backup));
  // The backup's link is the one extra name now; the path must still be
  // this file for the rename to replace what was read.
  struct stat st;
  const bool replaced = made && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == identity_.st_dev &&
                        st.st_ino == identity_.st_ino && ::rename(temp.c_str(), path_.c_str()) == 0;
  if (!replaced) {
    ::unlink(temp.c_str());
    return -1;
  }
  best_effort(::fstat(fd.get(), &identity_));
  fd_ = std::move(fd);
  created_ = false;
  read_limit_.reset();
  // Renamed: only whether the new name is on disk yet is unsure.
  unique_fd dir = open_file(directory_of(path_), O_RDONLY | O_DIRECTORY);
  return dir.valid() && ::fsync(dir.get()) == 0 ? 0 : -1;
}

}  // namespace bulk_users
