/*
 * Splits an upload into rows and pieces in one forward pass over a fixed buffer, then turns a row
 * into a record. `next_line` pulls bytes through `fill` and runs a quoting state machine that
 * writes into the caller's `upload_line`. A piece keeps its first bytes and its file offset, from
 * which `write_piece` can read a long unquoted one again. `fill_record` copies the kept bytes as a
 * `column_map` directs, and `field_length` trims lengths in the same way. Rows are reused, so
 * pieces at or past `piece_count` may still hold an earlier row's data.
 */
#include "extension_sources/upload_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "common/text.h"
#include "config_output/upload_columns.h"

namespace bulk_users {
namespace {

void start_piece(upload_piece& piece, off_t offset) {
  piece.offset = offset;
  piece.length = 0;
  piece.kept.clear();
  // An empty piece thus counts as digits only; a caller that needs a number must also check the
  // length.
  piece.digits_only = true;
  piece.quoted = false;
}

// Where a piece stands in its quoting: a field that does not begin with
// '"' is never quoted.
enum class quoting { at_start, plain, inside, quote_seen, closed };

// U+FFFD in UTF-8.
constexpr unsigned char REPLACEMENT[] = {0xef, 0xbf, 0xbd};

void add_to_piece(upload_piece& piece, char c) {
  if (piece.kept.size() <= FIELD_WIDTH) piece.kept.push_back(c);
  ++piece.length;
  piece.digits_only = piece.digits_only && is_digit(c);
}

}  // namespace

bool upload_reader::fill() {
  // `end_` is still the size of the block just used up, so call this only when `begin_ == end_`.
  // At the end of the file it becomes 0, and further calls leave the offset right.
  buffer_offset_ += static_cast<off_t>(end_);
  begin_ = end_ = 0;
  ssize_t n;
  while ((n = ::read(fd_, buffer_.data(), buffer_.size())) < 0 && errno == EINTR) {
  }
  if (n <= 0) return false;
  end_ = static_cast<std::size_t>(n);
  return true;
}

void upload_reader::rewind() {
  ::lseek(fd_, 0, SEEK_SET);
  // `end_` must be zeroed too, or the next `fill` would add the old block's size to the offset.
  begin_ = end_ = 0;
  buffer_offset_ = 0;
}

// May replace the buffer, so the caller must already have copied its byte and offset. At the end
// of the file the answer is true, which lets a final CR end its row.
bool upload_reader::next_is_not_lf() {
  if (begin_ == end_ && !fill()) return true;
  return buffer_[begin_] != '\n';
}

// Needs a piece that is taken, in the plain state, and no foreign marking, since the bytes skipped
// here never reach the U+FFFD match. It stops before a CR because only `next_line` can tell a lone
// CR from CR LF.
void upload_reader::take_plain_run(upload_piece& piece, std::size_t& raw_length) {
  std::size_t at = begin_;
  while (at < end_) {
    const char c = buffer_[at];
    if (c == separator_ || c == '\n' || c == '\r' || c == '\0') break;
    ++at;
  }
  const std::string_view run(buffer_.data() + begin_, at - begin_);
  if (run.empty()) return;
  if (piece.kept.size() <= FIELD_WIDTH) {
    piece.kept.append(run.substr(0, FIELD_WIDTH + 1 - piece.kept.size()));
  }
  piece.length += run.size();
  piece.digits_only = piece.digits_only && std::all_of(run.begin(), run.end(), is_digit);
  raw_length += run.size();
  begin_ = at;
}

bool upload_reader::next_line(upload_line& line) {
  std::size_t raw_length = 0;
  bool starts_with_cr = false;
  bool ended = false;
  bool has_text = false;
  bool text_ended = false;  // at the first NUL
  int separators = 0;
  quoting state = quoting::at_start;
  bool cr_after_quote = false;
  std::size_t replacement_seen = 0;
  line.text_has_lf = false;
  line.bad_quoting = false;
  line.quote_holds_lf = false;
  line.foreign_characters = false;
  line.last_filled = -1;
  line.physical_lines = 1;
  for (;;) {
    if (begin_ == end_ && !fill()) break;
    const char c = buffer_[begin_];
    const off_t offset = buffer_offset_ + static_cast<off_t>(begin_);
    ++begin_;
    if (raw_length++ == 0) starts_with_cr = c == '\r';
    if (c == '\0') text_ended = true;
    if (marks_foreign_) {
      const auto byte = static_cast<unsigned char>(c);
      // On a mismatch a 0xef may itself begin the sequence: ef ef bf bd counts 1, 1, 2, 3 and
      // matches.
      replacement_seen = byte == REPLACEMENT[replacement_seen] ? replacement_seen + 1
                         : byte == REPLACEMENT[0]              ? 1
                                                               : 0;
      if (replacement_seen == sizeof REPLACEMENT) {
        line.foreign_characters = true;
        replacement_seen = 0;
      }
    }
    // After a NUL only LF ends the row, even inside quotes; a lone CR no longer does.
    if (text_ended) {
      if (c == '\n') {
        ended = true;
        break;
      }
      continue;
    }
    if (!has_text) {
      has_text = true;
      start_piece(line.pieces[0], offset);
    }
    // A row ends at a line end outside quotes: LF, or a CR alone (a sheet
    // saved with the old Macintosh line ends). In a quoted cell a line
    // break belongs to the cell, and the row goes on.
    const bool in_quotes = state == quoting::inside;
    // The CR of a CR LF falls through here and joins an unquoted last piece; `field_length` and
    // `fill_record` take it off.
    if (!in_quotes && (c == '\n' || (c == '\r' && next_is_not_lf()))) {
      ended = true;
      line.text_has_lf = true;
      break;
    }
    if (in_quotes && c == '\n') {
      line.quote_holds_lf = true;
      ++line.physical_lines;
    }
    // Pieces past the limit are still counted, but nothing is stored: `piece` then refers to
    // `pieces[0]`, which must not be written, so each write checks `taken`.
    const bool taken = separators < MAX_PIECES;
    upload_piece& piece = line.pieces[static_cast<std::size_t>(taken ? separators : 0)];
    const auto add = [&](char kept) {
      if (taken) add_to_piece(piece, kept);
      line.last_filled = separators;
    };
    if (state == quoting::at_start) {
      state = c == '"' ? quoting::inside : quoting::plain;
      if (c == '"') {
        if (taken) piece.quoted = true;
        line.last_filled = separators;
        continue;
      }
    }
    if (state == quoting::quote_seen) {
      if (c == '"') {  // "" stands for one '"'
        add(c);
        state = quoting::inside;
        continue;
      }
      state = quoting::closed;
    }
    if (state == quoting::inside) {
      if (c == '"') {
        state = quoting::quote_seen;
      } else {
        add(c);
      }
      continue;
    }
    if (c == separator_) {
      if (++separators < MAX_PIECES) {
        start_piece(line.pieces[static_cast<std::size_t>(separators)], offset + 1);
      }
      state = quoting::at_start;
      cr_after_quote = false;
    } else if (state == quoting::closed) {
      // Only a separator or the line's end may follow a closing quote.
      if (c == '\r' && !cr_after_quote) {
        cr_after_quote = true;
      } else {
        line.bad_quoting = true;
      }
    } else {
      add(c);
      // Most cells are plain: their other bytes need no state.
      if (taken && !marks_foreign_) take_plain_run(piece, raw_length);
    }
  }
  // A last row without a line end is still returned; the call after it gives false.
  if (raw_length == 0) return false;
  if (state == quoting::inside) line.bad_quoting = true;  // a quote never closed
  // A lone LF gives one empty piece; the count is 0 only when the row starts with NUL.
  line.piece_count = has_text ? separators + 1 : 0;
  line.blank = ended && (raw_length == 1 || (raw_length == 2 && starts_with_cr));
  return true;
}

void upload_reader::write_piece(const upload_piece& piece, std::ostream& out) const {
  // For a quoted piece, `length` counts unquoted bytes and cannot measure a span of the file, so
  // just `kept` is written.
  if (piece.is_whole() || piece.quoted) {
    out << piece.kept;
    return;
  }
  std::array<char, 4096> chunk;
  off_t offset = piece.offset;
  for (std::size_t left = piece.length; left > 0;) {
    // `pread` leaves the descriptor's position alone, so `next_line` can go on afterwards.
    const ssize_t n = ::pread(fd_, chunk.data(), std::min(left, chunk.size()), offset);
    if (n <= 0) return;
    out.write(chunk.data(), n);
    left -= static_cast<std::size_t>(n);
    offset += n;
  }
}

std::string upload_reader::piece_text(const upload_piece& piece) const {
  std::ostringstream text;
  write_piece(piece, text);
  return std::move(text).str();
}

std::size_t upload_line::field_length(int k) const {
  const upload_piece& piece = pieces[static_cast<std::size_t>(k)];
  // The CR is looked for only in a whole piece, as otherwise the last kept byte is not the piece's
  // last: "123" before CR LF has length 4 and gives 3.
  const bool trimmed_cr =
      k == piece_count - 1 && piece.is_whole() && !piece.kept.empty() && piece.kept.back() == '\r';
  return piece.length - (trimmed_cr ? 1 : 0) - (has_guard_quote(piece.kept) ? 1 : 0);
}

column_map columns_by_position() {
  column_map columns;
  for (int k = 0; k < EXTENSION_FIELDS; ++k) columns.field_of_piece.push_back(k);
  columns.number_piece = FIELD_NUMBER;
  return columns;
}

// The line must have at least as many pieces as `columns` maps. Values come from `kept`, so an
// overlong one arrives cut; `field_length` tells its real length.
void fill_record(const upload_line& line, const column_map& columns, extension_record& record) {
  record.clear();
  if (columns.has_header) {
    record.named_columns = true;
    record.left_out.fill(true);
    for (const int field : columns.field_of_piece)
      record.left_out[static_cast<std::size_t>(field)] = false;
  }
  const std::size_t pieces = columns.field_of_piece.size();
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::string& kept = line.pieces[i].kept;
    record[columns.field_of_piece[i]] = has_guard_quote(kept) ? kept.substr(1) : kept;
  }
  if (pieces == 0) return;
  std::string& last = record[columns.field_of_piece[pieces - 1]];
  if (!last.empty() && last.back() == '\r') last.pop_back();
}

}  // namespace bulk_users
