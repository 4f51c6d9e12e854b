// Asterisk's configuration language, read as Asterisk reads it: comments,
// block comments, includes, templates and inheritance.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pbx_state/config_lexer.h"

namespace bulk_users {

/// One line of a section as Asterisk keeps it: views into the texts its
/// config keeps. A full PBX keeps some 25 lines for each of 500 sections,
/// so a line holds its views as offsets and lengths beside two pointers:
/// 40 bytes where four views took 72.
class asterisk_line {
 public:
  /// The longest line Asterisk reads, with room to spare.
  static constexpr std::size_t MAX_LENGTH = 0xffff;

  asterisk_line() = default;
  /// `key` and `value` lie within `kept`; each text is under MAX_LENGTH
  /// bytes, as the reader's lines are. A setting that does not fit reads as
  /// a line without one.
  asterisk_line(std::string_view text, std::string_view kept, std::string_view key,
                std::string_view value, bool is_setting, const std::string& file, int line_number);

  /// The line with what block comments hide taken out, its text ending at
  /// a NUL and without a CR before its line end; comments after a ";" kept.
  std::string_view text() const { return {text_, text_size_}; }
  std::string_view key() const { return {kept_ + key_at_, key_size_}; }  ///< trimmed
  /// Comment cut, "\;" made ";", trimmed.
  std::string_view value() const { return {kept_ + value_at_, value_size_}; }
  /// Where it stands: its file's name in the configuration directory (in
  /// the config's `file_names`) and its line there, counted from 1; what
  /// names a line without quoting it.
  std::string_view file() const { return file_ ? std::string_view(*file_) : std::string_view(); }
  int line_number() const { return line_number_; }
  bool is_setting() const { return is_setting_; }  ///< "key = value" or "key => value"
  bool inherited() const { return inherited_; }    ///< copied from a template the section inherits
  void set_inherited() { inherited_ = true; }

 private:
  const char* text_ = "";
  const char* kept_ = "";  // what key and value are cut from
  const std::string* file_ = nullptr;
  std::uint16_t text_size_ = 0;
  std::uint16_t key_at_ = 0;
  std::uint16_t key_size_ = 0;
  std::uint16_t value_at_ = 0;
  std::uint16_t value_size_ = 0;
  bool is_setting_ = false;
  bool inherited_ = false;
  int line_number_ = 0;
};

struct asterisk_section {
  std::string name;
  bool is_template = false;       ///< "[name](!)": a model, no extension
  bool in_block_comment = false;  ///< its header lies in a block comment: Asterisk never reads it
  bool holds_include = false;     ///< an #include or #tryinclude stands among its lines
  /// A header of it, its own or a "(+)" that adds to it, lies outside the
  /// configuration's own bytes.
  bool has_header_elsewhere = false;
  std::vector<std::string> bases;    ///< the sections it inherits, in order
  std::string missing_base;          ///< a base that no earlier section has, or ""
  std::vector<asterisk_line> lines;  ///< its bases' lines in order, then its own
};

/// A header in the request's configuration file and the lines after it
/// that Asterisk reads, up to the next header: byte offsets in the file.
struct section_span {
  std::size_t section = 0;  ///< the section it opens (or adds to), in `sections`
  off_t start = 0;          ///< where the last two blank lines directly before its header begin
  off_t header = 0;         ///< where its header line begins
  off_t end = 0;            ///< past its last line that Asterisk reads
  /// Its header line closes a block comment, or a block comment it opened
  /// closes on the next header's line.
  bool shares_a_line = false;
};

/// What a file and the files it includes define.
struct asterisk_config {
  /// In reading order; [general] and the sections of block comments included.
  std::vector<asterisk_section> sections;
  /// The headers of the request's configuration file, in its order, those
  /// of block comments included; an end may lie one past a last line
  /// without a line end.
  std::vector<section_span> spans;
  /// The configuration includes itself, so its lines were read again.
  bool read_again = false;
  /// [general]'s lines: in users.conf the defaults of every user.
  std::vector<asterisk_line> general;
  /// The names of the files read, which the lines' `file` views: a deque
  /// keeps each where it is.
  std::deque<std::string> file_names;
  /// The bytes the lines view: each file's as read, and each line whose
  /// text Asterisk reads differs from its bytes.
  std::deque<std::string> texts;

  asterisk_config() = default;
  asterisk_config(asterisk_config&&) = default;
  asterisk_config& operator=(asterisk_config&&) = default;
  asterisk_config(const asterisk_config&) = delete;  // the views would name the copied names
  asterisk_config& operator=(const asterisk_config&) = delete;
};

/// The request's configuration, as the request read it once under the
/// lock: its bytes stand for the file wherever it is included, also by
/// another name (`identity`), with `appended` read after them as though
/// the file held it: what a request would add.
struct read_bound {
  std::string file;
  /// Its bytes; unset where there is no such file.
  std::optional<std::string_view> contents;
  std::optional<std::pair<dev_t, ino_t>> identity;  ///< its device and inode
  std::string_view appended;
  /// `contents` and `appended` stay where they are while what is read from
  /// them is kept: its lines view them rather than a copy.
  bool outlives_config = false;
  bool unreadable = false;  ///< it exists but could not be opened
  /// A configuration not made yet reads as empty, also where an #include
  /// names it: what the request will create.
  bool missing_is_empty = false;
};

/// Asterisk's ast_true.
bool reads_true(std::string_view value);

class config_reader;

/// Where a reading of the configuration alone ended, which bytes appended to
/// it may go on from.
class config_reading {
 public:
  config_reading();
  explicit config_reading(std::unique_ptr<config_reader> reader);
  config_reading(config_reading&&) noexcept;
  config_reading& operator=(config_reading&&) noexcept;
  ~config_reading();

  /// The reading ended in the configuration's own bytes, read alone and
  /// once, so that it may go on.
  bool can_read_on() const;
  /// Reads `more` into `config` (the config this reading made, wherever it
  /// moved), as the reading would have read it appended after the bytes:
  /// `config` then holds what a reading with `more` as the bound's
  /// `appended` gives. `more` stays where it is while `config` is kept.
  /// 0, or -1 where the reading cannot go on or fails, with `failed_file`
  /// naming the file that cannot be read.
  [[nodiscard]] int read_on(std::string_view more, asterisk_config& config,
                            std::string& failed_file);

 private:
  std::unique_ptr<config_reader> reader_;
};

/// Reads `file` as Asterisk does, following #include and #tryinclude (quoted
/// or bare, with globs) to files inside `config_dir` alone; #exec is never
/// run. A missing #include target, like an unreadable file, gives -1 with
/// `failed_file` naming it; 0 otherwise. Where `reading`, it is where the
/// reading ended, for bytes appended after the bound's (which must outlive
/// the config).
[[nodiscard]] int read_asterisk_config(const std::string& file, const std::string& config_dir,
                                       const read_bound& bound, asterisk_config& config,
                                       std::string& failed_file, config_reading* reading = nullptr);

/// The last value of `key` in [`section`] of the text of the Asterisk file
/// `file`, read as Asterisk reads it with what it includes from
/// `config_dir` (inherited values aside); "" where none is set.
std::string asterisk_setting_in(std::string_view text, const std::string& file,
                                const std::string& config_dir, std::string_view section,
                                std::string_view key);

/// The same of the file itself, reached as every file of the configuration
/// directory is and read up to 1 MiB (a settings file of Asterisk's is
/// small); "" where it cannot be opened so.
std::string asterisk_setting(const std::string& file, const std::string& config_dir,
                             std::string_view section, std::string_view key);

/// Reads the extensions as Asterisk does: through `users_conf` with what it
/// includes where anything stands at that name (a file refused there fails
/// the reading), else the configuration of `bound` alone, inside the
/// configuration's directory. `read_from` names the file read first.
/// 0, or -1 with `failed_file` naming the file that cannot be read.
[[nodiscard]] int read_through_users_conf(const std::string& users_conf, const read_bound& bound,
                                          asterisk_config& config, std::string& read_from,
                                          std::string& failed_file,
                                          config_reading* reading = nullptr);

}  // namespace bulk_users
