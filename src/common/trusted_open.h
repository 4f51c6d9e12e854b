// Reaching a file through directories another account may write
// (/tmp, /www, an /etc/asterisk of Asterisk's group) without following a
// link that account made or blocking on what it planted.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "common/unique_fd.h"

namespace bulk_users {

/// Opens `path` with `flags` (plus O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC)
/// and returns the descriptor only when it is a regular file with one link:
/// a symlink, a hard link, a FIFO or a directory gives an invalid one.
[[nodiscard]] unique_fd open_single_regular_file(const std::string& path, int flags,
                                                 mode_t mode = 0);

/// The directory of `path` as the path names it ("/etc/asterisk/"), or
/// "./" for a bare name.
std::string directory_of(const std::string& path);

/// A regular file with one name, by its stat.
inline bool is_single_regular_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1;
}
/// The same file, by device and inode.
inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Paths that root walks through directories another account may write.

/// What look_up_directory found.
struct directory_lookup {
  /// The directory the path names (O_PATH); where `complete` is false, the
  /// nearest existing directory on the way to it.
  unique_fd dir;
  bool complete = false;
};

/// Walks the absolute `path` one component at a time from "/", never
/// following a symlink that another account could have made: a link is
/// followed only when the effective user owns it and no one else can
/// write the directory that holds it. With `create_mode` other than 0, a
/// missing directory is made with exactly that mode, whatever the umask.
/// 0 with `found` set (a missing component without `create_mode` stops the
/// walk there, incomplete); -1 where a component is an untrusted link or
/// not a directory, or on any other error.
[[nodiscard]] int look_up_directory(const std::string& path, mode_t create_mode,
                                    directory_lookup& found);

/// Opens `name` in the directory `dir` for appending, creating it with
/// exactly `create_mode` where missing (and saying so in `created`). The
/// descriptor is returned only when it is a regular file with one link and
/// that one link is `name` in `dir`: a file linked in, opened through and
/// unlinked again, or linked elsewhere as well, gives an invalid one. The
/// kernel can show a file that is being unlinked with its last count, so
/// an existing file passes these checks in a short window even while it
/// has another name: what must be sure needs a mark only its maker could
/// set.
[[nodiscard]] unique_fd open_file_named_only_here(int dir, const std::string& name,
                                                  mode_t create_mode, bool& created);

/// Why open_trusted_file refused what it found.
enum class refusal { none, untrusted_link, not_regular, other_names };

/// A file of a directory that another account may write (/etc/asterisk
/// may be Asterisk's, or its group's), as open_trusted_file found it.
struct trusted_file {
  unique_fd fd;       ///< opened with the flags asked for
  unique_fd dir;      ///< the directory that holds it, after any trusted link (O_PATH)
  std::string name;   ///< its name in `dir`
  struct stat st {};  ///< of `fd`
  bool created = false;
  refusal refused = refusal::none;  ///< where it gave ELOOP, why
};

/// Opens the absolute `path` with `flags` (plus O_NOFOLLOW, O_NONBLOCK and
/// O_CLOEXEC), its directories walked as look_up_directory walks them and
/// its last component a link only where that link is trusted too. With
/// O_CREAT in `flags`, a missing file is made exclusively with mode 0600.
/// The file must be a regular one whose only name is the one opened (or,
/// where `second_name` is given, also that name in the same directory),
/// both on the descriptor and looked up again by name afterwards.
/// 0 with `found` filled; -1 with errno ENOENT where a component is
/// missing, ELOOP where something is refused (an untrusted link, not a
/// regular file, another name), or the failing call's errno.
[[nodiscard]] int open_trusted_file(const std::string& path, int flags, trusted_file& found,
                                    const char* second_name = nullptr);

/// Opens `name` in the directory `dir` for reading, without following a
/// link or blocking; the descriptor only where it is a regular file with
/// one link.
[[nodiscard]] unique_fd open_regular_file_at(int dir, const std::string& name);

/// True when `name` in `dir` is what open_file_named_only_here would
/// accept without creating it, and the caller could write it.
bool is_file_named_only_here(int dir, const std::string& name);

}  // namespace bulk_users
