// Files that matter for safety, opened and written one way everywhere.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace bulk_users {

/// Faults the tests make where no real one can be made; the shipped tool
/// never sets them.
struct file_faults {
  int failing_directory_syncs = 0;  ///< the next this many fail
};
file_faults& test_faults();

/// Takes the result of a call whose failure leaves the caller nothing to
/// do: space not given back, a note already gone.
inline void best_effort(int /*result*/) {}

/// Opens `path` with `flags` (plus O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC)
/// and returns the descriptor only when it is a regular file with one link:
/// a symlink, a hard link, a FIFO or a directory gives an invalid one.
unique_fd open_single_regular_file(const std::string& path, int flags, mode_t mode = 0);

/// Writes every byte of `data`; 0, or -1 on a failed or short write.
int write_all(int fd, std::string_view data);

/// Copies what `from` holds, read from its start, to `to`'s current
/// offset: everything, or its first `limit` bytes where it holds more;
/// 0, or -1 on a read or write error.
int copy_file_contents(int from, int to, off_t limit);

/// Reads the whole file open at `fd`, from its start, into `text`; 0, or -1
/// on a read error.
int read_whole_file(int fd, std::string& text);

/// Calls `on_line` with each line of the file open at `fd`, read from its
/// current offset, without its LF; with `limit`, only the next `limit`
/// bytes are read. 0 at the end, or -1 on a read error.
int for_each_line(int fd, std::optional<off_t> limit,
                  const std::function<void(std::string_view)>& on_line);

/// Who owns a file, and its mode; -1 keeps the creator's owner or group.
struct file_rights {
  uid_t owner = static_cast<uid_t>(-1);
  gid_t group = static_cast<gid_t>(-1);
  mode_t mode = 0600;
  /// Synced to disk before and after the rename; a file rebuilt at every
  /// start needs only the rename.
  bool synced = true;
};

/// Replaces `path` whole by a new file holding `text` with `rights`: a
/// temporary file made exclusively beside it (replacement_template), written,
/// synced and renamed over it, then the directory synced. A reader sees the
/// old file or the new one, never part of one, a link planted at `path` is
/// replaced and its target never opened, and a crash leaves at most the
/// temporary file. 0, or -1 with `path` as it was.
int replace_durably(const std::string& path, std::string_view text, const file_rights& rights);

/// replace_durably for the file `name` in the directory `dir` (a
/// descriptor, O_PATH will do): the same steps, every one made from `dir`.
int replace_durably_at(int dir, const std::string& name, std::string_view text,
                       const file_rights& rights);

/// Makes a new file for a replacement of `name` in `dir`, exclusively and
/// mode 0600: `name` + ".bulk_users-" and six random letters, given in
/// `made`. The descriptor, or an invalid one.
unique_fd create_replacement(int dir, const std::string& name, std::string& made);

/// Syncs the directory `dir` (a descriptor, O_PATH will do); 0, or -1.
int sync_directory_at(int dir);

/// The name mkostemp makes a replacement of `path` from, beside it:
/// `path` + ".bulk_users-XXXXXX".
std::string replacement_template(const std::string& path);

/// Removes what a killed replace_durably of `path` left: the names of
/// replacement_template(`path`) in its directory.
void remove_leftover_replacements(const std::string& path);

/// Writes `text` as a new file (mode 0644) by replace_durably, unsynced:
/// for a list rebuilt at every start. `path`'s directory is made (mode
/// 01777) where missing. 0, or -1 with `path` as it was.
int replace_file(const std::string& path, std::string_view text);

/// The directory of `path` as the path names it ("/etc/asterisk/"), or
/// "./" for a bare name.
std::string directory_of(const std::string& path);

}  // namespace bulk_users
