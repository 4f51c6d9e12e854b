// The calls that change a file as root (cut, reserve, mark, rights,
// names), each on a descriptor or a directory's descriptor, and the
// faults tests make where no real one can be made.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"

namespace bulk_users {

/// Faults the tests make where no real one can be made; the shipped tool
/// never sets them.
struct file_faults {
  int failing_directory_syncs = 0;  ///< the next this many fail
  /// Moments of a rewrite at which another writer may act: just before
  /// the configuration's last look, just before each rename, just after it.
  std::function<void()> before_last_look;
  std::function<void()> before_rename;
  std::function<void()> after_rename;
  /// Runs just before open_trusted_file creates a file it did not find.
  std::function<void()> before_create;
};
file_faults& test_faults();

/// Cuts the file open at `fd` back to `size`; 0, or -1.
[[nodiscard]] int cut_file(int fd, off_t size);

/// Reserves `length` bytes from `at` without changing the file's size; 0,
/// or -1 with errno.
[[nodiscard]] int reserve_space(int fd, off_t at, off_t length);
/// Gives back what was reserved from `at` on, where the filesystem can.
void give_back_space(int fd, off_t at, off_t length);

/// Sets the extended attribute `name` of the file open at `fd`; 0, or -1
/// with errno.
[[nodiscard]] int set_note(int fd, const char* name, std::string_view value);
/// Removes it; nothing where it is not there.
void remove_note(int fd, const char* name);

/// Flushes the file open at `fd` to disk; 0, or -1.
[[nodiscard]] int sync_file(int fd);
/// What the kernel's flags let be done to a file: only appends, or
/// nothing at all. Such a file still opens for appending, so only the
/// flags tell.
enum class file_lock { none, append_only, immutable };
file_lock lock_of(int fd);

/// Gives the file open at `fd` `owner` and `group` (-1 keeps one) and
/// `mode`; 0, or -1.
[[nodiscard]] int set_owner_and_mode(int fd, uid_t owner, gid_t group, mode_t mode);

/// Takes every right of others from the file open at `fd`, its owner,
/// group and their bits staying; 0 (also where others had none), or -1.
[[nodiscard]] int close_to_others(int fd);
/// The same for the regular file `name` of the directory `dir` that has
/// that one name, reached without following a link or blocking; 0 (also
/// where there is no such file), or -1.
[[nodiscard]] int close_to_others_at(int dir, const std::string& name);

/// Removes, links and renames names of the directory `dir`; 0, or -1 with
/// errno. A missing name to remove is an error (ENOENT) for the caller to
/// judge.
[[nodiscard]] int remove_name_at(int dir, const std::string& name);
[[nodiscard]] int link_name_at(int dir, const std::string& from, const std::string& to);
[[nodiscard]] int rename_name_at(int dir, const std::string& from, const std::string& to);

/// `count` files that only this process holds: made exclusively (mode
/// 0600, never through a link) in a new directory of mode 0700 below `dir`
/// (a path ending in "/"), then unlinked with that directory at once. Their
/// descriptors, or none where one cannot be made.
std::vector<unique_fd> make_private_files(const std::string& dir, int count);

}  // namespace bulk_users
