// Reading and writing through descriptors the caller opened: whole
// buffers, whole files, lines, one append.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bulk_users {

/// Takes the result of a call whose failure leaves the caller nothing to
/// do: space not given back, a note already gone.
inline void best_effort(int /*result*/) {}

/// Writes every byte of `data`; 0, or -1 on a failed or short write.
[[nodiscard]] int write_all(int fd, std::string_view data);

/// Copies what `from` holds, read from its start, to `to`'s current
/// offset: everything, or its first `limit` bytes where it holds more;
/// 0, or -1 on a read or write error.
[[nodiscard]] int copy_file_contents(int from, int to, off_t limit);

/// Reads the whole file open at `fd`, from its start, into `text`; 0, or -1
/// on a read error.
[[nodiscard]] int read_whole_file(int fd, std::string& text);

/// Reads the file open at `fd` from its start into `text`: all of it, or
/// its first `limit` bytes where it holds more. 0, or -1 on a read error.
[[nodiscard]] int read_file_start(int fd, off_t limit, std::string& text);

/// Reads the file open at `fd` from its current offset into `text`: all of
/// it, or its next `limit` bytes where it holds more. 0, or -1 on a read
/// error.
[[nodiscard]] int read_up_to(int fd, off_t limit, std::string& text);

/// Calls `on_line` with each line of the file open at `fd`, read from its
/// current offset, without its LF; with `limit`, only the next `limit`
/// bytes are read. 0 at the end, or -1 on a read error.
[[nodiscard]] int for_each_line(int fd, std::optional<off_t> limit,
                                const std::function<void(std::string_view)>& on_line);

/// The one write() of `data` at the end of the file open with O_APPEND at
/// `fd` (retried on EINTR alone): its count, or -1. A section must reach
/// the file in one write, so a short one is the caller's to undo.
[[nodiscard]] ssize_t append_once(int fd, std::string_view data);

}  // namespace bulk_users
