/*
 * Wraps the system calls that change a file's size, space, attributes, rights or names, and
 * reports most failures as -1 for the caller to judge. Undoing a reservation and removing a note
 * are best effort and report nothing. The calls work on descriptors, or on names below a
 * directory's descriptor, apart from make_private_files, which starts from a path. The faults that
 * tests set live in one object shared by the whole process.
 */
#include "common/file_changes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "common/fd_io.h"
#include "common/trusted_open.h"

namespace bulk_users {

file_faults& test_faults() {
  static file_faults faults;
  return faults;
}

int cut_file(int fd, off_t size) { return ::ftruncate(fd, size); }

int reserve_space(int fd, off_t at, off_t length) {
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, at, length);
}

void give_back_space(int fd, off_t at, off_t length) {
  // A hole punched frees it where the filesystem allows (tmpfs); ext4
  // frees it only on a truncation to the file's size, made while nobody
  // has grown the file. Failing both it stays allocated but unseen.
  best_effort(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, length));
  // The size must still equal `at`: cutting a file that has grown since would destroy what was
  // appended.
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size == at) best_effort(::ftruncate(fd, at));
}

int set_note(int fd, const char* name, std::string_view value) {
  // The flags 0 create the attribute or replace its value.
  return ::fsetxattr(fd, name, value.data(), value.size(), 0);
}

void remove_note(int fd, const char* name) { best_effort(::fremovexattr(fd, name)); }

int set_owner_and_mode(int fd, uid_t owner, gid_t group, mode_t mode) {
  const bool keeps_both = owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1);
  // fchown goes first, as it can clear mode bits that fchmod then sets. If fchmod fails, the new
  // owner stays.
  if (!keeps_both && ::fchown(fd, owner, group) != 0) return -1;
  return ::fchmod(fd, mode);
}

int sync_file(int fd) { return ::fsync(fd); }

file_lock lock_of(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return file_lock::none;  // no such flags here
  // Tested first, so a file with both flags counts as immutable, the stricter of the two.
  if ((flags & FS_IMMUTABLE_FL) != 0) return file_lock::immutable;
  return (flags & FS_APPEND_FL) != 0 ? file_lock::append_only : file_lock::none;
}

int close_to_others(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  // The mask 07770 also keeps the set-ID and sticky bits: 0644 becomes 0640, and 0640 is left
  // without a call.
  return (st.st_mode & S_IRWXO) == 0 ? 0 : ::fchmod(fd, st.st_mode & 07770);
}

int close_to_others_at(int dir, const std::string& name) {
  unique_fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT ? 0 : -1;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !is_single_regular_file(st)) return 0;  // not the tool's
  return close_to_others(fd.get());
}

int remove_name_at(int dir, const std::string& name) { return ::unlinkat(dir, name.c_str(), 0); }

int link_name_at(int dir, const std::string& from, const std::string& to) {
  // Unlike a rename, a link never replaces `to`: an existing name fails with EEXIST.
  return ::linkat(dir, from.c_str(), dir, to.c_str(), 0);
}

int rename_name_at(int dir, const std::string& from, const std::string& to) {
  if (test_faults().before_rename) test_faults().before_rename();
  const int renamed = ::renameat(dir, from.c_str(), dir, to.c_str());
  if (renamed == 0 && test_faults().after_rename) test_faults().after_rename();
  return renamed;
}

std::vector<unique_fd> make_private_files(const std::string& dir, int count) {
  std::string made = dir + "bulk_users.XXXXXX";
  std::vector<unique_fd> files;
  if (::mkdtemp(made.data()) == nullptr) return files;  // mode 0700
  for (int i = 0; i < count; ++i) {
    const std::string path = made + "/" + std::to_string(i);
    unique_fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The open descriptor keeps the file alive without a name; its space is freed when the last
    // descriptor closes.
    if (fd.valid()) ::unlink(path.c_str());
    files.push_back(std::move(fd));
  }
  ::rmdir(made.c_str());
  // All or none: one failed open closes the others too, so the caller never gets a shorter list.
  for (const unique_fd& fd : files) {
    if (!fd.valid()) return {};
  }
  return files;
}

}  // namespace bulk_users
