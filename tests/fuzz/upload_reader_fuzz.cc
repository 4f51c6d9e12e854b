// The upload reader on any bytes: every piece that is not quoted lies in
// the file as it says, and write_piece gives those exact bytes back; a
// quoted one holds no line break and shows its value.
#include <sys/mman.h>
#include <unistd.h>

#include <sstream>

#include "extension_sources/upload_reader.h"
#include "fuzz/fuzz_support.h"

using bulk_users::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const int fd = ::memfd_create("upload", MFD_CLOEXEC);
  check(fd >= 0 && ::write(fd, data, size) == static_cast<ssize_t>(size), "memfd");
  ::lseek(fd, 0, SEEK_SET);
  bulk_users::upload_reader reader(fd);
  bulk_users::upload_line line;
  std::size_t lines = 0;
  while (reader.next_line(line)) {
    ++lines;
    check(line.piece_count >= 0 && line.piece_count <= bulk_users::MAX_PIECES + 1, "piece count");
    const int stored = std::min(line.piece_count, bulk_users::MAX_PIECES);
    for (int k = 0; k < stored; ++k) {
      const auto& piece = line.pieces[static_cast<std::size_t>(k)];
      check(piece.kept.size() <= bulk_users::FIELD_WIDTH + 1, "a piece kept whole past its width");
      if (piece.quoted) {
        check(piece.kept.find('\n') == std::string::npos, "a quoted piece holding a line break");
        std::ostringstream shown;
        reader.write_piece(piece, shown);
        check(shown.str() == piece.kept, "write_piece differs from a quoted piece's value");
        continue;
      }
      const std::string_view in_file =
          bytes.substr(static_cast<std::size_t>(piece.offset), piece.length);
      check(in_file.size() == piece.length, "a piece past the end of the file");
      check(in_file.substr(0, piece.kept.size()) == piece.kept, "kept bytes not from the file");
      check(in_file.find_first_of(std::string_view(",\n\0", 3)) == std::string_view::npos,
            "a piece holding a separator");
      std::ostringstream whole;
      reader.write_piece(piece, whole);
      check(whole.str() == in_file, "write_piece differs from the file");
    }
  }
  check(lines == 0 || size > 0, "a line in an empty file");
  ::close(fd);
  return 0;
}
