// What the last request appended, so that it can be undone exactly.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bulk_users {

/// The last request that appended: which file the configuration was (its
/// device and inode), its size before and after the request, a digest of
/// the bytes it appended, and the numbers it added.
struct request_journal {
  dev_t device = 0;
  ino_t inode = 0;
  off_t before = 0;
  off_t after = 0;
  std::uint64_t digest = 0;
  std::vector<std::string> numbers;
  /// A remove's or a replace's rewrite: the configuration is the file it
  /// wrote, `after` bytes whose digest is `digest` (`before` 0), and the
  /// file it replaced is kept as the backup, `backup_device` and
  /// `backup_inode`.
  bool rewrite = false;
  dev_t backup_device = 0;
  ino_t backup_inode = 0;
};

/// Writes the journal at `path` whole and durably (a temporary file,
/// renamed over it), mode 0600, its directory made (JOURNAL_DIR_MODE)
/// where missing. It is not synced: a journal a power loss leaves old or
/// empty only makes an undo refuse, as its identity, size and digest
/// checks ensure.
/// 0, or -1 with the old one removed, so no stale journal stands.
[[nodiscard]] int record_request(const std::string& path, const request_journal& journal);

/// Reads the journal: 0 with `present` false where there is none; -1 when
/// it cannot be read, makes no sense, or is not root's own: a regular file
/// of the tool's user, mode 0600, with one link, reached without an
/// untrusted link.
[[nodiscard]] int read_request_journal(const std::string& path, request_journal& journal,
                                       bool& present);

/// Removes the journal; 0, also where there is none.
[[nodiscard]] int clear_request_journal(const std::string& path);

class config_file;
class config_index;

/// untrusted_journal: the journal's directory is not root's alone, so no
/// journal there can be trusted or written.
enum class [[nodiscard]] undo_outcome{undone,           no_request,   changed, changed_meanwhile,
                                      cannot_write,     untrusted_journal};

/// What an undo cuts: the bytes it keeps, the sections it takes off (those
/// of block comments counted) and the numbers the request added.
struct undo_cut {
  off_t kept = 0;
  int sections = 0;
  std::vector<std::string> numbers;
  /// A rewrite undone: the backup put back, its text `restored`.
  bool restores = false;
  std::string restored;
};

/// Under the exclusive lock: where the configuration is still the file the
/// journal at `path` recorded and `model`'s bytes, as read from it, end
/// with exactly what it appended (their size is "after" and the bytes from
/// "before" match the digest), cuts it back to "before", clears the
/// journal and describes the cut in `cut`.
/// Otherwise changes nothing; a file that a writer skipping the lock
/// changed since it was read is not cut. With `foresee`, only tells.
[[nodiscard]] undo_outcome undo_last_request(config_file& config, const config_index& model,
                                             const std::string& path, bool foresee, undo_cut& cut);

}  // namespace bulk_users
