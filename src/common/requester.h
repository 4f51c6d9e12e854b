// Whom the tool runs for, and opening a file with that account's rights.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace bulk_users {

/// The account a request comes from.
struct requester {
  bool is_root = true;  ///< root itself asked; the fields below are unused
  bool known = true;    ///< false when the account's group cannot be told
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  ///< its supplementary groups
};

/// The account of this process's request: the real user where that is not
/// root (a set-user-ID start), else the user that sudo names in `sudo_uid`
/// and `sudo_gid` (SUDO_UID, SUDO_GID; null when unset) where that is not
/// root, else root. The variables can only lower the rights used.
requester requester_of_process(const char* sudo_uid, const char* sudo_gid);

/// As open_single_regular_file, with `who`'s file-system identity and
/// groups for the open alone: a file that account cannot read is not opened.
[[nodiscard]] unique_fd open_single_regular_file_as(const requester& who, const std::string& path,
                                                    int flags);

}  // namespace bulk_users
