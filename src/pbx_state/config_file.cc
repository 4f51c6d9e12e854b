// The configuration is opened here alone, once a request holds the run
// lock, so every part of the request reads and appends to the same file:
// one that is replaced by name meanwhile changes nothing this request
// does. An append-only file opens for appending (O_APPEND) and reading.
// /etc/asterisk may be writable by Asterisk's account or group, so:
//  - the file MUST be reached as open_trusted_file reaches one, and every
//    later step (the backup link, the rename, the directory sync) MUST be
//    made from the directory's descriptor that found it;
//  - a rewrite MUST NOT replace a file that a writer that skips the run
//    lock changed after it was read.
#include "pbx_state/config_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "common/constants.h"
#include "common/file_layer.h"
#include "pbx_state/secret_file_rights.h"
#include "pbx_state/torn_section.h"

namespace bulk_users {
namespace {

bool same_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

int config_file::open_at_path(int flags) {
  trusted_file found;
  if (open_trusted_file(path_, flags, found, backup_name_.c_str()) != 0) return -1;
  dir_ = std::move(found.dir);
  name_ = std::move(found.name);
  fd_ = std::move(found.fd);
  identity_ = found.st;
  created_ = found.created;
  return 0;
}

int config_file::open(const std::string& path, config_access access) {
  path_ = path;
  backup_name_ = path.substr(directory_of(path).size()) + std::string(BACKUP_SUFFIX);
  if (access == config_access::write) {
    remove_leftover_replacements(path);  // of a rewrite that was killed
    appendable_ = open_at_path(O_RDWR | O_APPEND) == 0;
    if (!appendable_ && errno == ELOOP) {
      unreadable_ = true;  // refused: neither read nor written
      return -1;
    }
  }
  if (!fd_.valid() && open_at_path(O_RDONLY) != 0) {
    unreadable_ = errno != ENOENT;
    return unreadable_ ? -1 : 0;
  }
  return 0;
}

int config_file::repair_torn_section() {
  if (!fd_.valid()) return 0;  // a missing file has no torn section
  const off_t start = torn_section_start(fd_.get());
  if (start < 0) {
    remove_pending_note(fd_.get());  // stale, or none
    return 0;
  }
  if (!appendable_ || cut_file(fd_.get(), start) != 0 || sync_file(fd_.get()) != 0) return -1;
  remove_pending_note(fd_.get());
  return 0;
}

int config_file::read_as_repaired(bool foresee_cut) {
  if (!fd_.valid()) return 0;
  const off_t start = torn_section_start(fd_.get());
  if (start < 0) return 0;
  read_limit_ = start;
  // Only a file root can write can be cut.
  trusted_file writable;
  return !foresee_cut || open_trusted_file(path_, O_RDWR, writable, backup_name_.c_str()) == 0 ? 0
                                                                                               : -1;
}

int config_file::open_for_append(const std::string& asterisk_conf) {
  if (!appendable_ && open_at_path(O_RDWR | O_APPEND | O_CREAT) != 0) return -1;
  appendable_ = true;
  // Every section holds a secret: others lose what they could read first,
  // in the old copy too.
  if (close_to_others(fd_.get()) != 0) return -1;
  best_effort(close_to_others_at(dir_.get(), backup_name_));
  best_effort(::fstat(fd_.get(), &identity_));
  if (created_) {
    // Made private; failing to give it Asterisk's group, it stays so.
    (void)give_secret_file_rights(fd_.get(), asterisk_conf, directory_of(path_));
    best_effort(note_state());  // what a rewrite of a file made here is made from
  }
  return fd_.get();
}

int config_file::sync_appended() {
  if (!fd_.valid() || sync_file(fd_.get()) != 0) return -1;
  return created_ ? sync_directory_at(dir_.get()) : 0;
}

int config_file::cut_to(off_t size) {
  if (!appendable_ || cut_file(fd_.get(), size) != 0 || sync_file(fd_.get()) != 0) return -1;
  return 0;
}

bool config_file::is_still_at_path() const {
  struct stat st;
  return fd_.valid() && ::fstatat(dir_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_dev == identity_.st_dev && st.st_ino == identity_.st_ino;
}

replace_outcome config_file::failed_by(rewrite_refusal::cause why, int error) {
  refusal_ = {why, error};
  return replace_outcome::failed;
}

void config_file::carry_late_appends(int old, off_t read_size) {
  late_appends_.clear();
  // A writer that opened the old file in time may still be appending: the
  // old file is looked at until it stops growing, a few times at most.
  for (int look = 0; look < 8; ++look) {
    struct stat now;
    if (::fstat(old, &now) != 0 || now.st_size <= read_size) break;
    std::string tail(static_cast<std::size_t>(now.st_size - read_size), '\0');
    const ssize_t n = ::pread(old, tail.data(), tail.size(), read_size);
    if (n <= 0) break;
    tail.resize(static_cast<std::size_t>(n));
    if (write_all(fd_.get(), tail) != 0) break;
    late_appends_ += tail;
    read_size += n;
  }
  if (!late_appends_.empty()) best_effort(sync_file(fd_.get()));
}

int config_file::read_backup(std::string& text, struct stat& st) const {
  text.clear();
  if (!dir_.valid()) return -1;
  const unique_fd backup = open_regular_file_at(dir_.get(), backup_name_);
  if (!backup.valid() || ::fstat(backup.get(), &st) != 0) return -1;
  return read_whole_file(backup.get(), text);
}

std::string config_file::directory() const {
  const std::size_t slash = path_.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path_.substr(0, slash);
}

int config_file::note_state() { return fd_.valid() ? ::fstat(fd_.get(), &noted_) : 0; }

bool config_file::unchanged_since_noted() const {
  struct stat now;
  return fd_.valid() && ::fstat(fd_.get(), &now) == 0 && same_state(now, noted_);
}

int config_file::read_contents(std::string& text) {
  text.clear();
  if (!fd_.valid()) return 0;
  if (note_state() != 0) return -1;
  return read_file_start(fd_.get(), read_limit_.value_or(std::numeric_limits<off_t>::max()), text);
}

namespace {

bool keep_as_backup(int dir, const std::string& name, const std::string& backup) {
  return (remove_name_at(dir, backup) == 0 || errno == ENOENT) &&
         link_name_at(dir, name, backup) == 0;
}

// The names the file has beyond its own: another hard link is a second
// name an edit through one would not show through, but the backup link a
// killed rewrite left is the tool's own.
nlink_t other_names(int dir, const struct stat& named, const std::string& backup) {
  struct stat st;
  const bool backup_is_it = ::fstatat(dir, backup.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                            st.st_dev == named.st_dev && st.st_ino == named.st_ino;
  return named.st_nlink - 1 - (backup_is_it ? 1 : 0);
}

}  // namespace

replace_outcome config_file::replace_contents(std::string_view text) {
  refusal_ = rewrite_refusal{};
  struct stat named;
  if (!fd_.valid()) return failed_by(rewrite_refusal::cause::system, EBADF);
  if (::fstatat(dir_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(named.st_mode) || named.st_dev != identity_.st_dev ||
      named.st_ino != identity_.st_ino) {
    return replace_outcome::changed_meanwhile;  // another file at its name now
  }
  if (other_names(dir_.get(), named, backup_name_) != 0) {
    return failed_by(rewrite_refusal::cause::other_link, 0);
  }
  switch (lock_of(fd_.get())) {
    case file_lock::append_only:
      return failed_by(rewrite_refusal::cause::append_only, 0);
    case file_lock::immutable:
      return failed_by(rewrite_refusal::cause::immutable, 0);
    case file_lock::none:
      break;
  }
  std::string temp;
  unique_fd fd = create_replacement(dir_.get(), name_, temp);  // 0600 until the rights are set
  if (!fd.valid()) return failed_by(rewrite_refusal::cause::system, errno);
  const auto give_up = [&](replace_outcome outcome) {
    const int error = errno;
    best_effort(remove_name_at(dir_.get(), temp));
    if (outcome == replace_outcome::failed) refusal_ = {rewrite_refusal::cause::system, error};
    return outcome;
  };
  // The new file holds the secrets: others get none of its rights.
  if (set_owner_and_mode(fd.get(), identity_.st_uid, identity_.st_gid, identity_.st_mode & 07770) !=
          0 ||
      write_all(fd.get(), text) != 0 || sync_file(fd.get()) != 0) {
    return give_up(replace_outcome::failed);
  }
  // A writer that skips the lock may have changed the file since it was
  // read: its change must not be lost under the new file.
  if (!unchanged_since_noted()) return give_up(replace_outcome::changed_meanwhile);
  if (!created_) {
    const struct stat read = noted_;
    if (!keep_as_backup(dir_.get(), name_, backup_name_)) return give_up(replace_outcome::failed);
    best_effort(close_to_others(fd_.get()));  // now the backup, with the same secrets
    // The link changes the change time alone; a write meanwhile changes
    // the modification time too.
    if (note_state() != 0 || noted_.st_size != read.st_size ||
        noted_.st_mtim.tv_sec != read.st_mtim.tv_sec ||
        noted_.st_mtim.tv_nsec != read.st_mtim.tv_nsec) {
      return give_up(replace_outcome::changed_meanwhile);
    }
  }
  // The path must still be this file, as it was read, for the rename to
  // replace what was read.
  if (test_faults().before_last_look) test_faults().before_last_look();
  if (!is_still_at_path() || !unchanged_since_noted()) {
    return give_up(replace_outcome::changed_meanwhile);
  }
  if (rename_name_at(dir_.get(), temp, name_) != 0) {
    return give_up(replace_outcome::failed);
  }
  unique_fd old = std::move(fd_);
  fd_ = std::move(fd);
  created_ = false;
  read_limit_.reset();
  // From now on every write goes to the end, as another writer's does.
  best_effort(::fcntl(fd_.get(), F_SETFL, O_APPEND));
  // A writer that opened the old file before the rename and appended after
  // the last look wrote to the old file: its lines are carried over.
  carry_late_appends(old.get(), noted_.st_size);
  best_effort(::fstat(fd_.get(), &identity_));
  // Renamed: the new file is in place, and only whether its name is on
  // disk yet is unsure; what follows the configuration follows it still.
  directory_unsynced_ = sync_directory_at(dir_.get()) != 0;
  return replace_outcome::replaced;
}

}  // namespace bulk_users
