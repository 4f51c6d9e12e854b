// The upload name comes from outside and the file lies in /tmp, where the
// web account may plant links and FIFOs and swap names at any moment. So:
//  - the name MUST be a plain file name, checked before anything runs on it;
//  - the upload MUST be opened once, without following a link or blocking,
//    and refused unless that descriptor is a regular file with one link;
//  - the converter MUST NOT see a path of the caller's: it filters that
//    descriptor into a new file in a private directory;
//  - both passes MUST read that private copy alone, so nothing the caller
//    changes afterwards (a swap, lines appended) reaches the run.
#include "extension_sources/upload_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "common/file_layer.h"
#include "common/messages.h"
#include "common/program_start.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "config_output/cell_forms.h"
#include "config_output/upload_columns.h"
#include "extension_sources/code_page.h"
#include "extension_sources/upload_reader.h"

namespace bulk_users {
namespace {

// The converter runs as root, as a filter: `input` on its standard input,
// `output` on its standard output, its messages discarded. True when it
// ran and succeeded.
bool run_converter(const std::string& converter, int input, int output) {
  const pid_t pid = start_program(converter, {}, {input, output, -1});
  return pid >= 0 && wait_for_program(pid) == 0;
}

bool is_larger_than_an_upload(int fd) {
  struct stat st;
  return ::fstat(fd, &st) != 0 || st.st_size > MAX_UPLOAD_BYTES;
}

enum class copy_outcome { made, too_large, not_in_encoding, failed };

// The upload's bytes, converted where the converter can, in a file of a
// private directory that is gone again when this returns; the descriptor is
// at the file's start. The upload is copied first, up to one byte past the
// largest upload, so a file that grows meanwhile is caught too; the
// converter filters that copy. Where it cannot be started or fails, the
// copy holds the upload as it stands.
copy_outcome private_converted_copy(int upload, const upload_location& where, unique_fd& copy,
                                    bool& from_windows_1252, std::string& read_as) {
  from_windows_1252 = false;
  if (is_larger_than_an_upload(upload)) return copy_outcome::too_large;
  std::vector<unique_fd> files = make_private_files(where.dir, 4);
  if (files.empty()) return copy_outcome::failed;
  unique_fd raw = std::move(files[0]);
  unique_fd converted = std::move(files[1]);
  unique_fd utf8 = std::move(files[2]);
  unique_fd decoded = std::move(files[3]);
  if (copy_file_contents(upload, raw.get(), MAX_UPLOAD_BYTES + 1) != 0) {
    return copy_outcome::failed;
  }
  if (is_larger_than_an_upload(raw.get())) return copy_outcome::too_large;
  // The code page the administrator named, else UTF-16 that a sheet saved
  // without its byte order mark, goes to UTF-8 first.
  read_as = where.encoding.empty() ? std::string(utf16_without_mark(raw.get())) : where.encoding;
  if (!read_as.empty()) {
    if (convert_to_utf8(read_as, raw.get(), decoded.get()) != 0) {
      return copy_outcome::not_in_encoding;
    }
    raw = std::move(decoded);
  }
  if (::lseek(raw.get(), 0, SEEK_SET) != 0) return copy_outcome::failed;
  copy = run_converter(where.converter, raw.get(), converted.get()) ? std::move(converted)
                                                                    : std::move(raw);
  // Text that is not UTF-8 (and no UTF-16 the converter left) was saved in
  // Windows-1252: it is read in UTF-8, as Asterisk and the phones read it.
  if (read_as.empty() && text_of(copy.get()) == upload_text::not_utf8) {
    if (convert_windows_1252(copy.get(), utf8.get()) != 0) return copy_outcome::failed;
    copy = std::move(utf8);
    from_windows_1252 = true;
  }
  return ::lseek(copy.get(), 0, SEEK_SET) == 0 ? copy_outcome::made : copy_outcome::failed;
}

void report_open_failure(const std::string& name, const std::string& path, mode_context& ctx) {
  write_message(ctx.out, FILE_NOT_OPEN, path);
  write_message(ctx.log, UPLOAD_NOT_OPEN, name);
}

// What a line of the upload file comes to; both passes judge lines alike.
enum class line_verdict {
  silent,   // a blank line
  comment,  // first character "#" or ";"
  quote_holds_lf,
  foreign_characters,
  wrong_field_count,
  not_digit,  // field 0 holds a character other than a digit
  empty_number,
  long_number,           // longer than Asterisk keeps of a section name
  long_field,            // a field longer than FIELD_WIDTH
  already_existed,       // configured, or added earlier in this run
  new_without_dialrule,  // a new number in a replace whose header names no dialrule
  cannot_replace,        // configured in a section a replace cannot rewrite
  configured_as,         // a new number that a configured one differs from in leading zeros
  blank_secret,          // a secret Asterisk would strip of its blanks
  control_character,     // a cell holds a byte no section may carry
  bad_value,             // a cell Asterisk would read as other than it shows
  looks_bent,            // a replace's cell that looks changed by a spreadsheet
  add,
};

struct judgement {
  line_verdict verdict;
  int long_field = -1;      // the field too long, or the one whose value is refused
  std::string detail = {};  // why a section cannot be replaced, or the number it is configured as
};

// The first cell (as the section would be written from it) that holds a
// control character, or that Asterisk would read as other than it shows.
judgement judge_cells(const extension_record& cells) {
  for (int field = 0; field < EXTENSION_FIELDS; ++field) {
    if (cells.leaves_out(field)) continue;
    const std::string& cell = cells[field];
    if (holds_control_character(cell)) return {line_verdict::control_character, field};
    // Only a list's cell is written otherwise than it stands.
    const bool list = UPLOAD_COLUMNS[field].rule == value_rule::list;
    const std::string listed = list ? as_written(field, cell) : std::string();
    const cell_form form = form_of_field(field);
    if (!reads_as_shown(form, list ? std::string_view(listed) : std::string_view(cell))) {
      return {line_verdict::bad_value, field, std::string(form_text(form))};
    }
  }
  return {line_verdict::add};
}

const upload_piece& number_of(const upload_line& line, const column_map& columns) {
  return line.pieces[static_cast<std::size_t>(columns.number_piece)];
}

// A header's own row: a "#" line is a comment, as it always was; one
// without the "#" is passed over in silence.
judgement judge_header_row(const upload_line& line) {
  const std::string_view first = line.piece_count > 0 ? std::string_view(line.pieces[0].kept) : "";
  const std::size_t at = first.find_first_not_of(" \t");
  const bool marked = at != std::string_view::npos && first[at] == '#';
  return {marked ? line_verdict::comment : line_verdict::silent};
}

// A replace's cell that a sheet's save seems to have bent from the value
// the section has: the first, or add.
judgement judge_against_configured(const extension_record& cells, configured_facts& facts) {
  const std::string& number = cells[FIELD_NUMBER];
  for (int field = 0; field < EXTENSION_FIELDS; ++field) {
    if (cells.leaves_out(field) || field == FIELD_NUMBER || field == FIELD_DIAL_RULE) continue;
    const std::string value = as_written(field, cells[field]);
    if (reads_as_empty(value)) continue;
    const std::string_view why = spreadsheet_change(
        value, facts.value_of(number, std::string(column_key(UPLOAD_COLUMNS[field]))));
    if (!why.empty()) return {line_verdict::looks_bent, field, std::string(why)};
  }
  return {line_verdict::add};
}

template <typename configured_fn>
judgement judge_line(const upload_line& line, const column_map& columns, bool header_row,
                     const configured_fn& configured, const extension_sink& writer,
                     configured_facts* facts) {
  if (header_row) return judge_header_row(line);
  if (line.blank) return {line_verdict::silent};
  if (line.is_comment()) return {line_verdict::comment};
  if (line.quote_holds_lf) return {line_verdict::quote_holds_lf};
  if (line.foreign_characters) return {line_verdict::foreign_characters};
  const int fields = static_cast<int>(columns.field_of_piece.size());
  // Pieces under the header's empty cells at its end must be empty.
  if (line.piece_count < fields || line.piece_count > fields + columns.empty_tail ||
      line.last_filled >= fields || line.bad_quoting) {
    return {line_verdict::wrong_field_count};
  }
  const upload_piece& number = number_of(line, columns);
  if (!number.digits_only) return {line_verdict::not_digit};
  if (number.length == 0) return {line_verdict::empty_number};
  if (number.length > MAX_SECTION_NAME) return {line_verdict::long_number};
  for (int k = 0; k < fields; ++k) {
    if (line.field_length(k) > FIELD_WIDTH) {
      return {line_verdict::long_field, columns.field_of_piece[static_cast<std::size_t>(k)]};
    }
  }
  extension_record cells;
  fill_record(line, columns, cells);
  if (judgement j = judge_cells(cells); j.verdict != line_verdict::add) return j;
  if (configured(number.kept)) {
    if (const std::string_view why = writer.why_not_replaced(number.kept); !why.empty()) {
      return {line_verdict::cannot_replace, -1, std::string(why)};
    }
    return {line_verdict::already_existed};
  }
  const bool rewritten = writer.replaces(number.kept);
  if (rewritten && facts != nullptr) {
    if (judgement j = judge_against_configured(cells, *facts); j.verdict != line_verdict::add) {
      return j;
    }
  }
  if (!rewritten && writer.rewrites_in_place()) {
    // A sheet drops a number's leading zeros: 0100 saved as 100.
    if (std::string as = writer.configured_as(number.kept); !as.empty()) {
      return {line_verdict::configured_as, -1, std::move(as)};
    }
  }
  if (!columns.names(FIELD_DIAL_RULE) && !rewritten) return {line_verdict::new_without_dialrule};
  // As it will be written: without the guard "'" and a CR LF line end's CR.
  if (has_blank_around(cells[FIELD_SECRET])) return {line_verdict::blank_secret};
  return {line_verdict::add};
}

// A piece's text with blanks (and a line end's CR) around it taken off.
std::string_view cell_text(const upload_piece& piece) {
  std::string_view text = piece.kept;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The name a header cell gives: its text, less a first cell's "#".
std::string_view header_name(const upload_line& line, int i) {
  std::string_view name = cell_text(line.pieces[static_cast<std::size_t>(i)]);
  if (i == 0 && !name.empty() && name.front() == '#') name.remove_prefix(1);
  return name;
}

// A first line "#extension,fullname,secret" names the columns the later
// lines hold, in its order: a sheet keeps only the columns in use. Its
// cells may be quoted, and the "#" may be missing where every cell that is
// not empty names a column. It must name `extension`; without it a "#"
// line is a comment, and lines are read by position.
bool is_header_line(const upload_line& line) {
  if (line.piece_count == 0) return false;
  const std::string_view first = cell_text(line.pieces[0]);
  const bool marked = !first.empty() && first.front() == '#';
  const int names = std::min(line.piece_count, MAX_PIECES);
  bool has_number = false;
  for (int i = 0; i < names; ++i) {
    const std::string_view name = header_name(line, i);
    const int field = column_named(name);
    has_number |= field == FIELD_NUMBER;
    if (!marked && !name.empty() && field < 0) return false;
  }
  return has_number;
}

// The columns a header line names; -1 after writing the name that is
// unknown or repeated. Empty cells at its end name nothing.
int read_header(const upload_line& line, column_map& columns, std::ostream& log) {
  columns = column_map{};
  columns.has_header = true;
  std::vector<bool> named(EXTENSION_FIELDS, false);
  int names = std::min(line.piece_count, MAX_PIECES);
  while (names > 1 && header_name(line, names - 1).empty()) --names;
  columns.empty_tail = line.piece_count - names;
  for (int i = 0; i < names; ++i) {
    const std::string_view name = header_name(line, i);
    const int field = column_named(name);
    if (field < 0 || named[static_cast<std::size_t>(field)]) {
      write_message(log, HEADER_COLUMN, 1, name);
      return -1;
    }
    named[static_cast<std::size_t>(field)] = true;
    if (field == FIELD_NUMBER) columns.number_piece = i;
    columns.field_of_piece.push_back(field);
  }
  return 0;
}

// The separator a spreadsheet wrote the upload with: of ',', ';' and TAB,
// the one its header line uses, else the one that splits its first line of
// data into the 33 fields; ',' where none tells.
char separator_of(upload_reader& reader) {
  constexpr char CANDIDATES[] = {',', ';', '\t'};
  char by_header = 0;
  int header_pieces = 0;
  char by_fields = 0;
  for (const char separator : CANDIDATES) {
    reader.rewind();
    reader.set_separator(separator);
    upload_line line;
    if (!reader.next_line(line)) break;
    if (is_header_line(line) && line.piece_count > header_pieces) {
      by_header = separator;
      header_pieces = line.piece_count;
    }
    // The first line of data: past blank and comment lines, a few at most.
    for (int tries = 0; tries < 16 && (line.blank || line.is_comment()); ++tries) {
      if (!reader.next_line(line)) break;
    }
    if (by_fields == 0 && line.piece_count == EXTENSION_FIELDS) by_fields = separator;
  }
  reader.rewind();
  return by_header != 0 ? by_header : by_fields != 0 ? by_fields : ',';
}

// The upload's lines, read once: kept in memory up to this many. An upload
// with more, far over what a PBX holds, is read again for each pass.
constexpr std::size_t LINES_KEPT = 2 * MAX_EXTENSIONS;

class upload_lines {
 public:
  explicit upload_lines(upload_reader& reader) : reader_(reader) {
    upload_line line;
    while (reader_.next_line(line)) {
      if (kept_.size() == LINES_KEPT) {
        all_kept_ = false;
        kept_.clear();
        break;
      }
      kept_.push_back(std::move(line));  // the next line starts each piece it uses afresh
    }
  }

  // Calls `on_line` with each line in order.
  template <typename Fn>
  void for_each(Fn on_line) {
    if (all_kept_) {
      for (const upload_line& line : kept_) on_line(line);
      return;
    }
    reader_.rewind();
    upload_line line;
    while (reader_.next_line(line)) on_line(line);
  }

  // How many lines the upload has, where they are all kept.
  std::optional<std::size_t> count() const {
    return all_kept_ ? std::optional<std::size_t>(kept_.size()) : std::nullopt;
  }

  // The first line, where there is one.
  std::optional<upload_line> first() {
    std::optional<upload_line> found;
    if (all_kept_) {
      if (!kept_.empty()) found = kept_.front();
      return found;
    }
    reader_.rewind();
    upload_line line;
    if (reader_.next_line(line)) found = line;
    return found;
  }

 private:
  upload_reader& reader_;
  std::vector<upload_line> kept_;
  bool all_kept_ = true;
};

// How the upload's lines are read: by its header's names where its first
// line is one, else by position. -1 after writing why the header stops
// the upload.
int read_columns(upload_lines& lines, bool rewrites, column_map& columns, std::ostream& log) {
  columns = columns_by_position();
  const std::optional<upload_line> first = lines.first();
  if (!first || !is_header_line(*first)) return 0;
  if (read_header(*first, columns, log) != 0) return -1;
  // The context is made from the dial rule; a replace keeps a configured
  // section's own.
  if (!rewrites && !columns.names(FIELD_DIAL_RULE)) {
    write_message(log, HEADER_NO_DIALRULE, 1);
    return -1;
  }
  return 0;
}

// The lines that would add an extension: exactly what the import pass
// appends when every append succeeds.
// A section rewritten in place by a replace takes no new place.
long long count_additions(upload_lines& lines, const column_map& columns, const mode_context& ctx) {
  std::unordered_set<std::string> added;
  const auto configured = [&](const std::string& number) {
    return is_taken(number, ctx) || added.count(number) != 0;
  };
  long long additions = 0;
  long long row = 0;
  lines.for_each([&](const upload_line& line) {
    const bool header_row = ++row == 1 && columns.has_header;
    if (judge_line(line, columns, header_row, configured, ctx.writer, ctx.facts).verdict !=
        line_verdict::add) {
      return;
    }
    const std::string& number = number_of(line, columns).kept;
    added.insert(number);
    additions += !ctx.numbers.find_existing_number(number);
  });
  return additions;
}

// The trace of a line on standard output: its last piece, as it always
// was for a line read by position; for a header's upload its value of the
// template's last column, pickupgroup (empty where the header names no
// such column), and never another field: a sheet's last column may be the
// secret.
void trace_last_column(const upload_reader& reader, const upload_line& line,
                       const column_map& columns, std::ostream& out) {
  const bool last_piece_empty = line.last_filled < line.piece_count - 1;
  if (line.piece_count == 0 || (last_piece_empty && !line.text_has_lf)) return;
  const auto& fields = columns.field_of_piece;
  const auto named = std::find(fields.begin(), fields.end(), FIELD_PICKUPGROUP);
  int piece = line.piece_count - 1;
  if (columns.has_header)
    piece = named == fields.end() ? -1 : static_cast<int>(named - fields.begin());
  if (piece >= MAX_PIECES) return;  // past the pieces kept: more than a line may have
  out << LAST_COLUMN_TRACE;
  if (piece >= 0 && piece < line.piece_count) {
    reader.write_piece(line.pieces[static_cast<std::size_t>(piece)], out);
  }
  if (line.text_has_lf) out << '\n';
}

void report_line(const upload_reader& reader, const upload_line& line, const column_map& columns,
                 const judgement& j, long long line_number, std::ostream& log) {
  const upload_piece& number = number_of(line, columns);
  switch (j.verdict) {
    case line_verdict::quote_holds_lf:
      write_message(log, QUOTE_HOLDS_LF, line_number);
      break;
    case line_verdict::foreign_characters:
      write_message(log, FOREIGN_CHARACTERS, line_number);
      break;
    case line_verdict::wrong_field_count:
      write_message(log, WRONG_FIELD_COUNT, line_number, columns.field_of_piece.size());
      break;
    case line_verdict::not_digit:
      write_message(log, NOT_DIGIT, line_number, reader.piece_text(number));
      break;
    case line_verdict::long_number:
      write_message(log, NUMBER_TOO_LONG, line_number, reader.piece_text(number), MAX_SECTION_NAME);
      break;
    case line_verdict::empty_number:
      write_message(log, EMPTY_NUMBER, line_number);
      break;
    case line_verdict::long_field:
      write_message(log, LONG_FIELD, line_number, j.long_field, FIELD_WIDTH);
      break;
    case line_verdict::already_existed:
      write_message(log, LINE_ALREADY_EXISTED, line_number, number.kept);
      break;
    case line_verdict::cannot_replace:
      write_message(log, CANNOT_REPLACE, line_number, number.kept, j.detail);
      break;
    case line_verdict::configured_as:
      write_message(log, CONFIGURED_AS, line_number, number.kept, j.detail);
      break;
    case line_verdict::new_without_dialrule:
      write_message(log, NEW_WITHOUT_DIALRULE, line_number, number.kept);
      break;
    case line_verdict::blank_secret:
      write_message(log, LINE_SECRET_BLANK, line_number, number.kept);
      break;
    case line_verdict::control_character:
      write_message(log, CONTROL_CHARACTER, line_number, UPLOAD_COLUMNS[j.long_field].name);
      break;
    case line_verdict::looks_bent:
      write_message(log, LOOKS_BENT, line_number, UPLOAD_COLUMNS[j.long_field].name, number.kept,
                    j.detail);
      break;
    case line_verdict::bad_value:
      write_message(log, BAD_VALUE, line_number, UPLOAD_COLUMNS[j.long_field].name, number.kept,
                    j.detail);
      break;
    case line_verdict::silent:
    case line_verdict::comment:
    case line_verdict::add:
      break;
  }
}

// Each verdict's reason in a request's summary, in the verdicts' order,
// and whether the line was read far enough to name its number.
struct verdict_reason {
  std::string_view code;
  bool names_number;
};
constexpr verdict_reason VERDICT_REASONS[] = {
    {"", false},                          // silent
    {"", false},                          // comment
    {REFUSAL_QUOTED_LINE_END, false},     // quote_holds_lf
    {REFUSAL_FOREIGN_CHARACTERS, false},  // foreign_characters
    {REFUSAL_FIELD_COUNT, false},         // wrong_field_count
    {REFUSAL_NOT_DIGITS, true},           // not_digit
    {REFUSAL_EMPTY_NUMBER, true},         // empty_number
    {REFUSAL_LONG_NUMBER, true},          // long_number
    {REFUSAL_LONG_FIELD, true},           // long_field
    {REFUSAL_EXISTS, true},               // already_existed
    {REFUSAL_NO_DIALRULE, true},          // new_without_dialrule
    {REFUSAL_CANNOT_REPLACE, true},       // cannot_replace
    {REFUSAL_CONFIGURED_AS, true},        // configured_as
    {REFUSAL_BLANK_SECRET, true},         // blank_secret
    {REFUSAL_CONTROL_CHARACTER, true},    // control_character
    {REFUSAL_BAD_VALUE, true},            // bad_value
    {REFUSAL_SPREADSHEET_CHANGED, true},  // looks_bent
    {"", true},                           // add
};
static_assert(std::size(VERDICT_REASONS) == static_cast<std::size_t>(line_verdict::add) + 1);

refusal_note refusal_of(const upload_line& line, const column_map& columns, const judgement& j,
                        long long line_number) {
  const verdict_reason& reason = VERDICT_REASONS[static_cast<std::size_t>(j.verdict)];
  return {line_number, reason.names_number ? number_of(line, columns).kept : "", reason.code};
}

void import_line(const upload_reader& reader, const upload_line& line, const column_map& columns,
                 long long line_number, extension_record& record, mode_context& ctx) {
  const auto configured = [&](const std::string& number) { return is_taken(number, ctx); };
  const judgement j = judge_line(line, columns, line_number == 1 && columns.has_header, configured,
                                 ctx.writer, ctx.facts);
  if (j.verdict == line_verdict::comment) {
    write_message(ctx.out, COMMENT_NOTICE, line_number);
    return;
  }
  if (line_number == 1 && columns.has_header) return;  // the header's row, passed over
  trace_last_column(reader, line, columns, ctx.out);
  report_line(reader, line, columns, j, line_number, ctx.log);
  if (j.verdict != line_verdict::add) {
    if (j.verdict != line_verdict::silent)
      ctx.refused.push_back(refusal_of(line, columns, j, line_number));
    return;
  }
  fill_record(line, columns, record);
  add_extension(record, section_form::full, ctx, line_number);
}

}  // namespace

bool is_plain_upload_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.size() <= MAX_UPLOAD_NAME;
}

mode_outcome import_upload_file(const std::string& name, const upload_location& where,
                                mode_context& ctx) {
  const std::string path = where.dir + name;
  unique_fd upload;
  if (is_plain_upload_name(name)) upload = open_single_regular_file_as(where.who, path, O_RDONLY);
  unique_fd fd;
  bool from_windows_1252 = false;
  std::string read_as;
  const copy_outcome copied =
      upload.valid() ? private_converted_copy(upload.get(), where, fd, from_windows_1252, read_as)
                     : copy_outcome::failed;
  if (copied == copy_outcome::too_large) {
    write_message(ctx.log, UPLOAD_TOO_LARGE, name, MAX_UPLOAD_MIB);
    return mode_outcome::stopped;
  }
  if (copied == copy_outcome::not_in_encoding) {
    write_message(ctx.log, NOT_IN_ENCODING, name, read_as);
    return mode_outcome::stopped;
  }
  if (copied != copy_outcome::made) {
    report_open_failure(name, path, ctx);
    if (ctx.terminal != nullptr && name.find('/') != std::string::npos) {
      std::string_view dir = where.dir;
      if (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
      write_message(*ctx.terminal, UPLOAD_NAME_WITH_SLASH, dir);
    }
    return mode_outcome::stopped;
  }
  upload_reader reader(fd.get(), from_windows_1252);
  reader.set_separator(separator_of(reader));
  upload_lines lines(reader);
  column_map columns;
  if (read_columns(lines, ctx.writer.rewrites_in_place(), columns, ctx.log) != 0) {
    return mode_outcome::stopped;
  }
  // A line adds one extension at most: an upload of no more lines than the
  // PBX has room for needs no count.
  const long long room = MAX_EXTENSIONS - static_cast<long long>(ctx.numbers.count());
  const std::optional<std::size_t> line_count = lines.count();
  const bool may_exceed = !line_count || static_cast<long long>(*line_count) > room;
  const long long excess = may_exceed ? count_additions(lines, columns, ctx) - room : 0;
  if (excess > 0) {
    write_message(ctx.log, TOO_MANY_LINES, excess, MAX_EXTENSIONS);
    return mode_outcome::stopped;
  }
  extension_record record;
  long long line_number = 0;
  lines.for_each([&](const upload_line& line) {
    import_line(reader, line, columns, ++line_number, record, ctx);
  });
  return mode_outcome::completed;
}

}  // namespace bulk_users
