// Paths that root walks through directories another account may write.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/unique_fd.h"

namespace bulk_users {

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
int look_up_directory(const std::string& path, mode_t create_mode, directory_lookup& found);

/// Opens `name` in the directory `dir` for appending, creating it with
/// exactly `create_mode` where missing (and saying so in `created`). The
/// descriptor is returned only when it is a regular file with one link and
/// that one link is `name` in `dir`: a file linked in, opened through and
/// unlinked again, or linked elsewhere as well, gives an invalid one. The
/// kernel can show a file that is being unlinked with its last count, so
/// an existing file passes these checks in a short window even while it
/// has another name: what must be sure needs a mark only its maker could
/// set.
unique_fd open_file_named_only_here(int dir, const std::string& name, mode_t create_mode,
                                    bool& created);

/// True when `name` in `dir` is what open_file_named_only_here would
/// accept without creating it, and the caller could write it.
bool is_file_named_only_here(int dir, const std::string& name);

}  // namespace bulk_users
