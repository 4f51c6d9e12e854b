// The upload reader on any bytes, with any of the three separators: every
// piece that is not quoted lies in the file as it says, holds no separator
// and no line end (a CR in it comes before an LF), and write_piece gives
// those exact bytes back; a quoted one holds a line break only in a row
// said to, and shows its value. A record loses a cell's leading "'" only
// before a formula's or a sign's first character.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "common/text.h"
#include "config_output/upload_columns.h"
#include "extension_sources/upload_reader.h"
#include "fuzz/fuzz_support.h"

using bulk_users::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const int fd = ::memfd_create("upload", MFD_CLOEXEC);
  check(fd >= 0 && ::write(fd, data, size) == static_cast<ssize_t>(size), "memfd");
  ::lseek(fd, 0, SEEK_SET);
  constexpr char SEPARATORS[] = {',', ';', '\t'};
  const char separator = size > 0 ? SEPARATORS[data[0] % 3] : ',';
  bulk_users::upload_reader reader(fd);
  reader.set_separator(separator);
  bulk_users::upload_line line;
  std::size_t lines = 0;
  while (reader.next_line(line)) {
    ++lines;
    check(line.piece_count >= 0 && line.last_filled < line.piece_count, "piece count");
    const int stored = std::min(line.piece_count, bulk_users::MAX_PIECES);
    for (int k = 0; k < stored; ++k) {
      const auto& piece = line.pieces[static_cast<std::size_t>(k)];
      check(piece.kept.size() <= bulk_users::FIELD_WIDTH + 1, "a piece kept whole past its width");
      if (piece.quoted) {
        check(line.quote_holds_lf || piece.kept.find('\n') == std::string::npos,
              "a quoted piece holding a line break unsaid");
        std::ostringstream shown;
        reader.write_piece(piece, shown);
        check(shown.str() == piece.kept, "write_piece differs from a quoted piece's value");
        continue;
      }
      const std::string_view in_file =
          bytes.substr(static_cast<std::size_t>(piece.offset), piece.length);
      check(in_file.size() == piece.length, "a piece past the end of the file");
      check(in_file.substr(0, piece.kept.size()) == piece.kept, "kept bytes not from the file");
      check(piece.digits_only == std::all_of(in_file.begin(), in_file.end(), bulk_users::is_digit),
            "a piece said to be digits only, or not, otherwise");
      const char ends[] = {separator, '\n', '\0'};
      check(in_file.find_first_of(std::string_view(ends, 3)) == std::string_view::npos,
            "a piece holding a separator");
      for (std::size_t cr = in_file.find('\r'); cr != std::string_view::npos;
           cr = in_file.find('\r', cr + 1)) {
        const std::size_t next = static_cast<std::size_t>(piece.offset) + cr + 1;
        check(next < bytes.size() && bytes[next] == '\n', "a CR alone inside a piece");
      }
      std::ostringstream whole;
      reader.write_piece(piece, whole);
      check(whole.str() == in_file, "write_piece differs from the file");
    }
  }
  check(lines == 0 || size > 0, "a line in an empty file");
  // The export's "'" before a value a sheet would take for a formula comes
  // off once, and only there.
  reader.rewind();
  const bulk_users::column_map columns = bulk_users::columns_by_position();
  bulk_users::extension_record record;
  while (reader.next_line(line)) {
    if (line.piece_count != bulk_users::EXTENSION_FIELDS) continue;
    bulk_users::fill_record(line, columns, record);
    for (int k = 0; k + 1 < bulk_users::EXTENSION_FIELDS; ++k) {
      const std::string& kept = line.pieces[static_cast<std::size_t>(k)].kept;
      const std::string& value = record[k];
      check(bulk_users::has_guard_quote(kept) ? value == kept.substr(1) : value == kept,
            "a field that lost or kept the wrong \"'\"");
    }
  }
  ::close(fd);
  return 0;
}
