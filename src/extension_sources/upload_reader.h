// Reading the upload file line by line, split at its commas as it is read.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <ostream>
#include <string>

#include "common/constants.h"
#include "config_output/extension_record.h"

namespace bulk_users {

/// Pieces counted past the 33 fields: a 34th proves a line too long, and a
/// 35th means the last piece was never taken.
inline constexpr int MAX_PIECES = EXTENSION_FIELDS + 1;

/// Where a piece of a line lies in the file, and its first bytes.
struct upload_piece {
  off_t offset = 0;
  std::size_t length = 0;  ///< its whole length in the file
  std::string kept;        ///< at most FIELD_WIDTH + 1 bytes: enough to tell it is too long
  bool digits_only = true;

  bool is_whole() const { return kept.size() == length; }
};

/// One line of the upload file. Its text ends at its first NUL; a line of
/// any length costs a few KiB, since only the first bytes of each piece are
/// kept and a longer piece is read again from the file where it is shown.
struct upload_line {
  std::array<upload_piece, MAX_PIECES> pieces;  ///< the first MAX_PIECES pieces
  int piece_count = 0;                          ///< 0 for empty text; counted up to MAX_PIECES + 1
                                                ///< (commas past that are not counted)
  bool text_has_lf = false;                     ///< the last piece ends in the line's LF
  bool blank = false;                           ///< the raw line is empty, LF alone or CR LF alone

  bool is_comment() const {
    const std::string& first = pieces[0].kept;
    return piece_count > 0 && !first.empty() && (first[0] == '#' || first[0] == ';');
  }
  /// Length of field k as it goes into the record (field 32 without a CR).
  std::size_t field_length(int k) const;
  /// The last piece, when it was one of those taken.
  const upload_piece* last_piece() const {
    if (piece_count < 1 || piece_count > MAX_PIECES) return nullptr;
    return &pieces[static_cast<std::size_t>(piece_count - 1)];
  }
};

/// Reads an upload file through its descriptor, in large blocks.
class upload_reader {
 public:
  explicit upload_reader(int fd) : fd_(fd) {}

  /// The next line; false at the end of the file (or a read error).
  bool next_line(upload_line& line);
  /// Back to the start of the file.
  void rewind();
  /// Writes a piece whole to `out`, reading again what was not kept.
  void write_piece(const upload_piece& piece, std::ostream& out) const;

 private:
  bool fill();

  int fd_;
  std::array<char, 64 * 1024> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  off_t buffer_offset_ = 0;  // file offset of buffer_[0]
};

/// Fills `record` from a line of 33 pieces: field k from piece k, field 32
/// without the CR of a CR LF line end.
void fill_record(const upload_line& line, extension_record& record);

}  // namespace bulk_users
