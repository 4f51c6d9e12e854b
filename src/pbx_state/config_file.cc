// The configuration is opened here alone, once a request holds the run
// lock, so every part of the request reads and appends to the same file:
// one that is replaced by name meanwhile changes nothing this request
// does. An append-only file opens for appending (O_APPEND) and reading.
#include "pbx_state/config_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/constants.h"
#include "common/file_io.h"
#include "pbx_state/secret_file_rights.h"
#include "pbx_state/torn_section.h"

namespace bulk_users {

int config_file::open(const std::string& path, config_access access) {
  path_ = path;
  if (access == config_access::write) {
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

bool config_file::is_still_at_path() const {
  struct stat st;
  return fd_.valid() && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == identity_.st_dev &&
         st.st_ino == identity_.st_ino;
}

}  // namespace bulk_users
