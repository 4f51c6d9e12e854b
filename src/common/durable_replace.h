// A file replaced whole, so that a reader sees the old bytes or the new,
// and a crash leaves at most a temporary file to remove.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace bulk_users {

/// Who owns a file, and its mode; -1 keeps the creator's owner or group.
struct file_rights {
  uid_t owner = static_cast<uid_t>(-1);
  gid_t group = static_cast<gid_t>(-1);
  mode_t mode = 0600;
  /// Synced to disk before and after the rename; a file rebuilt at every
  /// start needs only the rename.
  bool synced = true;
  /// The directory is synced after the rename; where several files of one
  /// directory are replaced together, the caller syncs it once for all.
  bool directory_synced = true;
};

/// Replaces `path` whole by a new file holding `text` with `rights`: a
/// temporary file made exclusively beside it (replacement_template), written,
/// synced and renamed over it, then the directory synced. A reader sees the
/// old file or the new one, never part of one, a link planted at `path` is
/// replaced and its target never opened, and a crash leaves at most the
/// temporary file. 0, or -1 with `path` as it was.
[[nodiscard]] int replace_durably(const std::string& path, std::string_view text,
                                  const file_rights& rights);

/// replace_durably for the file `name` in the directory `dir` (a
/// descriptor, O_PATH will do): the same steps, every one made from `dir`.
[[nodiscard]] int replace_durably_at(int dir, const std::string& name, std::string_view text,
                                     const file_rights& rights);

/// Makes a new file for a replacement of `name` in `dir`, exclusively and
/// mode 0600: `name` + ".bulk_users-" and six random letters, given in
/// `made`. The descriptor, or an invalid one.
[[nodiscard]] unique_fd create_replacement(int dir, const std::string& name, std::string& made);

/// Syncs the directory `dir` (a descriptor, O_PATH will do); 0, or -1.
[[nodiscard]] int sync_directory_at(int dir);

/// The name mkostemp makes a replacement of `path` from, beside it:
/// `path` + ".bulk_users-XXXXXX".
std::string replacement_template(const std::string& path);

/// Removes what a killed replace_durably of `path` left: the names of
/// replacement_template(`path`) in its directory.
void remove_leftover_replacements(const std::string& path);

/// Writes `text` as a new file (mode 0644) by replace_durably, unsynced:
/// for a list rebuilt at every start. `path`'s directory is made (mode
/// 01777) where missing. 0, or -1 with `path` as it was.
[[nodiscard]] int replace_file(const std::string& path, std::string_view text);

}  // namespace bulk_users
