// Reading the upload file line by line, split at its commas as it is read.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/constants.h"
#include "config_output/extension_record.h"

namespace bulk_users {

/// Pieces kept of a line: the 33 fields and one more, which proves a line
/// too long. Every piece is counted, kept or not.
inline constexpr int MAX_PIECES = EXTENSION_FIELDS + 1;

/// Where a piece of a line lies in the file, and its first bytes.
struct upload_piece {
  off_t offset = 0;
  std::size_t length = 0;  ///< its whole length in the file
  std::string kept;        ///< at most FIELD_WIDTH + 1 bytes: enough to tell it is too long
  bool digits_only = true;
  bool quoted = false;  ///< it began with '"': `kept` and `length` are its value, unquoted

  bool is_whole() const { return kept.size() == length; }
};

/// One row of the upload file. Its text ends at its first NUL; a line of
/// any length costs a few KiB, since only the first bytes of each piece are
/// kept and a longer piece is read again from the file where it is shown.
struct upload_line {
  std::array<upload_piece, MAX_PIECES> pieces;  ///< the first MAX_PIECES pieces
  int piece_count = 0;                          ///< 0 for empty text
  int last_filled = -1;                         ///< the last piece with any text, or a quote, or -1
  int physical_lines = 1;                       ///< lines of the file the row takes
  bool text_has_lf = false;                     ///< the last piece ends at the row's line end
  bool blank = false;                           ///< the raw line is empty, LF alone or CR LF alone
  bool bad_quoting = false;         ///< a closing quote followed by other than the separator or the
                                    ///< line end, or a quote never closed
  bool quote_holds_lf = false;      ///< a quoted cell holds a line break
  bool foreign_characters = false;  ///< bytes that are neither UTF-8 nor Windows-1252

  bool is_comment() const {
    const std::string& first = pieces[0].kept;
    return piece_count > 0 && !pieces[0].quoted && !first.empty() &&
           (first[0] == '#' || first[0] == ';');
  }
  /// Length of piece k as it goes into the record (the last without a CR).
  std::size_t field_length(int k) const;
  /// The last piece, when it was one of those taken.
  const upload_piece* last_piece() const {
    if (piece_count < 1 || piece_count > MAX_PIECES) return nullptr;
    return &pieces[static_cast<std::size_t>(piece_count - 1)];
  }
};

/// Reads an upload file through its descriptor, in large blocks, row by
/// row: a row ends at LF, or at a CR alone, outside quotes. A field that
/// begins with '"' is quoted as spreadsheets write it (RFC 4180): it ends at
/// the next '"' that is not doubled, "" in it stands for one '"', and the
/// separator and line breaks in it belong to it. Any other field is taken
/// byte for byte.
class upload_reader {
 public:
  /// With `marks_foreign`, a line holding U+FFFD (what the conversion from
  /// Windows-1252 makes of its unassigned bytes) is marked foreign.
  explicit upload_reader(int fd, bool marks_foreign = false)
      : fd_(fd), marks_foreign_(marks_foreign) {}

  /// The separator of the fields: ',' unless set.
  void set_separator(char separator) { separator_ = separator; }
  /// The next row; false at the end of the file (or a read error).
  bool next_line(upload_line& line);
  /// Back to the start of the file.
  void rewind();
  /// Writes a piece whole to `out`, reading again what was not kept.
  void write_piece(const upload_piece& piece, std::ostream& out) const;
  /// A piece whole, as a text to put in a message.
  std::string piece_text(const upload_piece& piece) const;

 private:
  bool fill();
  bool next_is_not_lf();
  /// Takes into `piece` at once the bytes the buffer holds after a plain
  /// cell's byte up to its next separator, line end or NUL, which the
  /// byte-by-byte reading would only add; counts them in `raw_length`.
  void take_plain_run(upload_piece& piece, std::size_t& raw_length);

  int fd_;
  bool marks_foreign_;
  char separator_ = ',';
  std::array<char, 64 * 1024> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  off_t buffer_offset_ = 0;  // file offset of buffer_[0]
};

/// Which field each piece of a line fills: by position, or by the names
/// of the upload's header line.
struct column_map {
  std::vector<int> field_of_piece;  ///< one per piece a line must have
  int number_piece = 0;             ///< the piece that holds the extension number
  /// Empty header cells at the end (a sheet's formatted columns): a line
  /// may have as many more pieces, if they are empty.
  int empty_tail = 0;
  bool has_header = false;  ///< the first row names the columns

  /// The piece that fills `field`, or -1 where none does.
  int piece_of(int field) const {
    for (std::size_t i = 0; i < field_of_piece.size(); ++i) {
      if (field_of_piece[i] == field) return static_cast<int>(i);
    }
    return -1;
  }
  bool names(int field) const { return piece_of(field) >= 0; }
};

/// The 33 fields by position.
column_map columns_by_position();

/// Fills `record` from a line of as many pieces as `columns` has: each
/// piece into its field, the last without the CR of a CR LF line end;
/// every other field empty.
void fill_record(const upload_line& line, const column_map& columns, extension_record& record);

}  // namespace bulk_users
