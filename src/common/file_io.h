// Files that matter for safety, opened and written one way everywhere.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace bulk_users {

/// Opens `path` with `flags` (plus O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC)
/// and returns the descriptor only when it is a regular file with one link:
/// a symlink, a hard link, a FIFO or a directory gives an invalid one.
unique_fd open_single_regular_file(const std::string& path, int flags, mode_t mode = 0);

/// Writes every byte of `data`; 0, or -1 on a failed or short write.
int write_all(int fd, std::string_view data);

/// Copies everything `from` holds, read from its start, to `to`'s current
/// offset; 0, or -1 on a read or write error.
int copy_file_contents(int from, int to);

/// The directory of `path` as the path names it ("/etc/asterisk/"), or
/// "./" for a bare name.
std::string directory_of(const std::string& path);

}  // namespace bulk_users
