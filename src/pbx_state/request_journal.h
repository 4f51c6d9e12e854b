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
};

/// The journal's directory is made with this mode where it is missing.
inline constexpr mode_t JOURNAL_DIR_MODE = 0700;

/// The stream_digest of the bytes from `from` to `to` of the file open at
/// `fd`; false on a read error or a file shorter than `to`.
bool digest_of_range(int fd, off_t from, off_t to, std::uint64_t& digest);

/// Writes the journal at `path` whole and durably (a temporary file,
/// synced, renamed over it, the directory synced), mode 0600, its
/// directory made (JOURNAL_DIR_MODE) where missing.
/// 0, or -1 with the old one removed, so no stale journal stands.
int record_request(const std::string& path, const request_journal& journal);

/// Reads the journal: 0 with `present` false where there is none; -1 when
/// it cannot be read, makes no sense, or is not root's own: a regular file
/// of the tool's user, mode 0600, with one link, reached without an
/// untrusted link.
int read_request_journal(const std::string& path, request_journal& journal, bool& present);

/// Removes the journal; 0, also where there is none.
int clear_request_journal(const std::string& path);

class config_file;

enum class undo_outcome { undone, no_request, changed, changed_meanwhile, cannot_write };

/// Under the exclusive lock: where the configuration is still the file the
/// journal at `path` recorded and ends with exactly what it appended (its
/// size is "after" and the bytes from "before" match the digest), cuts it
/// back to "before", clears the journal and gives in `removed` the number
/// of sections the cut took off. Otherwise changes nothing; a file that a
/// writer skipping the lock changes while it is checked is not cut.
undo_outcome undo_last_request(config_file& config, const std::string& path, int& removed);

}  // namespace bulk_users
