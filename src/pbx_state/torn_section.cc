// The kernel checks for a fatal signal before each page of a write(), so a
// SIGKILL can cut a write that spans a page boundary, and the killed request
// cannot undo it. So:
//  - before such a write the writer MUST note, as an extended attribute of
//    the file, the section's start, its end and a digest of its bytes up to
//    each page boundary it crosses; a note that cannot be set MUST refuse the
//    section, unless the filesystem keeps no such attributes at all;
//  - a section MUST count as torn only when the file ends on a noted
//    boundary and its bytes there match that boundary's digest: a stale note
//    with an edited file behind it cuts nothing;
//  - a torn section that cannot be cut MUST stop the request.
#include "pbx_state/torn_section.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/digest.h"
#include "common/file_layer.h"
#include "common/number_text.h"
#include "common/unique_fd.h"

namespace bulk_users {
namespace {

constexpr off_t PAGE_SIZE = 4096;  // the smallest page: larger ones only cut less often

// A stale note would need an edit of the same length that keeps this
// digest to be taken for a torn write.
std::uint64_t digest(std::string_view bytes) { return fnv1a_digest(bytes); }

struct page_cut {
  off_t at;
  std::uint64_t digest;  // of the section's bytes before `at`
};

struct pending_section {
  off_t start = 0;
  off_t end = 0;
  std::vector<page_cut> cuts;
};

std::string note_text(off_t at, std::string_view section) {
  const off_t end = at + static_cast<off_t>(section.size());
  std::string text = std::to_string(at) + " " + std::to_string(end) + "\n";
  for (off_t boundary = (at / PAGE_SIZE + 1) * PAGE_SIZE; boundary < end; boundary += PAGE_SIZE) {
    const std::string_view before = section.substr(0, static_cast<std::size_t>(boundary - at));
    text += std::to_string(boundary) + " " + std::to_string(digest(before)) + "\n";
  }
  return text;
}

std::optional<pending_section> read_pending_note(int fd) {
  std::vector<char> note(8192);
  const ssize_t length = ::fgetxattr(fd, PENDING_SECTION_NOTE, note.data(), note.size());
  if (length <= 0) return std::nullopt;
  const std::string text(note.data(), static_cast<std::size_t>(length));
  // "start end", then a line "boundary digest" for each page cut.
  pending_section pending;
  std::string_view rest = text;
  const auto next_line = [&rest](std::string_view& line) {
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) return false;
    line = rest.substr(0, lf);
    rest.remove_prefix(lf + 1);
    return true;
  };
  std::string_view line;
  long long start = 0, end = 0;
  if (!next_line(line) || !read_number_pair(line, start, end)) return std::nullopt;
  pending.start = static_cast<off_t>(start);
  pending.end = static_cast<off_t>(end);
  long long boundary = 0;
  std::uint64_t hash = 0;
  while (next_line(line) && read_number_pair(line, boundary, hash)) {
    pending.cuts.push_back({static_cast<off_t>(boundary), hash});
  }
  return pending;
}

bool is_torn(int fd, const pending_section& pending, off_t size) {
  for (const page_cut& cut : pending.cuts) {
    if (cut.at != size || size <= pending.start || size >= pending.end) continue;
    std::string there(static_cast<std::size_t>(size - pending.start), '\0');
    return ::pread(fd, there.data(), there.size(), pending.start) ==
               static_cast<ssize_t>(there.size()) &&
           digest(there) == cut.digest;
  }
  return false;
}

bool keeps_no_attributes(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

}  // namespace

bool spans_page_boundary(off_t at, std::size_t size) {
  return size > 0 && at / PAGE_SIZE != (at + static_cast<off_t>(size) - 1) / PAGE_SIZE;
}

int note_pending_section(int fd, off_t at, std::string_view section) {
  const std::string note = note_text(at, section);
  if (set_note(fd, PENDING_SECTION_NOTE, note) == 0) return 0;
  return keeps_no_attributes(errno) ? 0 : -1;
}

void remove_pending_note(int fd) {
  // Failing, there was no note, or none is kept here: nothing was pending.
  remove_note(fd, PENDING_SECTION_NOTE);
}

off_t torn_section_start(int fd) {
  const std::optional<pending_section> pending = read_pending_note(fd);
  struct stat st;
  if (!pending || ::fstat(fd, &st) != 0 || !is_torn(fd, *pending, st.st_size)) return -1;
  return pending->start;
}

}  // namespace bulk_users
