// What the last request appended, so that it can be undone exactly.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bulk_users {

/// The journal's name, beside the configuration; root's alone (0600).
inline constexpr const char* REQUEST_JOURNAL_FILE = ".bulk_users.journal";

/// The last request that appended: the configuration's size before and
/// after it, a digest of the bytes it appended, and the numbers it added.
struct request_journal {
  off_t before = 0;
  off_t after = 0;
  std::uint64_t digest = 0;
  std::vector<std::string> numbers;
};

/// The journal beside `users_config_file`.
std::string journal_path(const std::string& users_config_file);

/// The stream_digest of the bytes from `from` to `to` of the file open at
/// `fd`; false on a read error or a file shorter than `to`.
bool digest_of_range(int fd, off_t from, off_t to, std::uint64_t& digest);

/// Writes the journal whole and durably (a temporary file, synced, renamed
/// over it, the directory synced).
/// 0, or -1 with the old one removed, so no stale journal stands.
int record_request(const std::string& path, const request_journal& journal);

/// Reads the journal: 0 with `present` false where there is none; -1 when
/// it cannot be read or makes no sense.
int read_request_journal(const std::string& path, request_journal& journal, bool& present);

/// Removes the journal; 0, also where there is none.
int clear_request_journal(const std::string& path);

class config_file;

enum class undo_outcome { undone, no_request, changed, cannot_write };

/// Under the exclusive lock: where the configuration still ends with
/// exactly what the journal at `path` recorded (its size is "after" and
/// the bytes from "before" match the digest), cuts it back to "before",
/// clears the journal and gives the number of extensions removed in
/// `removed`. Otherwise changes nothing.
undo_outcome undo_last_request(config_file& config, const std::string& path, int& removed);

}  // namespace bulk_users
