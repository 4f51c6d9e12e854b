/*
 * Moves bytes between memory and descriptors that the caller opened and still has to close. Every
 * read and write is made again when a signal interrupts it (EINTR). The functions that fill a
 * string share read_into, which reads by pread from a given start and leaves the descriptor's
 * offset alone, or by read from that offset and moves it. copy_file_contents joins pread to
 * write_all, so only the target's offset moves.
 */
#include "common/fd_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <array>
#include <cerrno>

namespace bulk_users {

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, or the loop could spin without end. What was written
    // before a failure stays in the file.
    if (n <= 0) return -1;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int copy_file_contents(int from, int to, off_t limit) {
  std::array<char, 64 * 1024> buffer;
  // With a limit of 100000, a longer file is copied in blocks of at most 65536 bytes, so 65536 and
  // then 34464 where no read falls short.
  for (off_t at = 0; at < limit;) {
    const std::size_t wanted =
        std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(limit - at));
    const ssize_t n = ::pread(from, buffer.data(), wanted, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    if (write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))) != 0) {
      return -1;
    }
    at += n;
  }
  return 0;
}

namespace {

// Reads up to `limit` bytes into `text`, from `from` on (or from the
// descriptor's offset where `from` is negative), straight into its buffer.
// The buffer is sized once by what the file's size says is left, one byte
// more to see its end; a file that grows meanwhile makes it grow.
int read_into(int fd, off_t from, off_t limit, std::string& text) {
  text.clear();
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // For a file of 100 bytes at least 101 are reserved: the first read can take all 100, and the
    // next finds the end in the spare room without growing the buffer.
    text.reserve(static_cast<std::size_t>(std::min(st.st_size, limit)) + 1);
  }
  constexpr std::size_t LEAST_ROOM = 64 * 1024;
  std::size_t size = 0;
  while (static_cast<off_t>(size) < limit) {
    // Reached when the size was unknown (a pipe, a size of 0) or the file grew; doubling keeps the
    // copying small.
    if (text.capacity() == size) text.reserve(std::max(2 * size, LEAST_ROOM));
    const std::size_t room = std::min<std::size_t>(
        text.capacity() - size, static_cast<std::size_t>(limit - static_cast<off_t>(size)));
    text.resize(size + room);
    const ssize_t n = from < 0 ? ::read(fd, text.data() + size, room)
                               : ::pread(fd, text.data() + size, room,
                                         from + static_cast<off_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Drops the room that resize added but no read filled; on an error the bytes read so far
      // stay in `text`.
      text.resize(size);
      return n < 0 ? -1 : 0;
    }
    size += static_cast<std::size_t>(n);
  }
  text.resize(size);
  return 0;
}

}  // namespace

int read_whole_file(int fd, std::string& text) {
  return read_into(fd, 0, std::numeric_limits<off_t>::max(), text);
}

int read_file_start(int fd, off_t limit, std::string& text) {
  return read_into(fd, 0, limit, text);
}

int read_up_to(int fd, off_t limit, std::string& text) { return read_into(fd, -1, limit, text); }

int for_each_line(int fd, std::optional<off_t> limit,
                  const std::function<void(std::string_view)>& on_line) {
  std::array<char, 64 * 1024> buffer;
  std::string line;
  off_t read_so_far = 0;
  for (;;) {
    std::size_t wanted = buffer.size();
    if (limit)
      wanted = std::min<std::size_t>(wanted, static_cast<std::size_t>(*limit - read_so_far));
    if (wanted == 0) break;
    const ssize_t n = ::read(fd, buffer.data(), wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    read_so_far += n;
    std::string_view block(buffer.data(), static_cast<std::size_t>(n));
    for (std::size_t lf; (lf = block.find('\n')) != std::string_view::npos;) {
      // `line` holds the start of a line cut by the end of a block. Without one, the view points
      // straight into `buffer`; either way it is valid only during the call.
      if (line.empty()) {
        on_line(block.substr(0, lf));
      } else {
        line.append(block.substr(0, lf));
        on_line(line);
        line.clear();
      }
      block.remove_prefix(lf + 1);
    }
    line.append(block);
  }
  // A last line without an LF, or one cut by `limit`, is still handed over: "a\nb" gives "a" and
  // "b", while "a\n" gives "a" alone.
  if (!line.empty()) on_line(line);
  return 0;
}

ssize_t append_once(int fd, std::string_view data) {
  ssize_t written;
  while ((written = ::write(fd, data.data(), data.size())) < 0 && errno == EINTR) {
  }
  return written;
}

}  // namespace bulk_users
