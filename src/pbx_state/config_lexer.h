// The lines of Asterisk's configuration language as Asterisk reads them,
// with where each stands in the text: the one rule for comments, block
// comments and directives that every reader of a configuration shares.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bulk_users {

/// Asterisk keeps this many characters of a section name.
inline constexpr std::size_t MAX_SECTION_NAME = 79;

/// What a line is, by what Asterisk reads of it.
enum class line_kind { blank, header, setting, directive, other };

/// One line of a configuration text.
struct lexed_line {
  std::string_view raw;  ///< as it stands, without its LF
  std::size_t from = 0;  ///< its first byte in the text
  std::size_t to = 0;    ///< past its LF, or its last byte
  int number = 0;        ///< from 1
  /// What Asterisk reads of it: block comments and the ";" comment cut,
  /// "\;" made ";", trimmed; empty where it reads nothing.
  std::string text;
  line_kind kind = line_kind::blank;
  /// Asterisk reads something of it: it is not wholly inside a block
  /// comment.
  bool live = false;
  /// A block comment opens or closes on it: its raw text is more than
  /// what Asterisk reads, so an edit of it must keep the markers.
  bool has_markers = false;
  /// For a setting: its key and value, trimmed.
  std::string key;
  std::string value;
};

/// Yields the lines of `text` in order, carrying the block-comment depth
/// from one to the next as Asterisk does within one file.
class config_lexer {
 public:
  explicit config_lexer(std::string_view text) : text_(text) {}
  /// The next line; false past the last.
  bool next(lexed_line& line);
  /// The block comments open after the lines yielded so far; below 0 after
  /// a stray close, which hides the rest of the file.
  int depth() const { return depth_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  int number_ = 0;
  int depth_ = 0;
};

/// `line` (without its LF) as Asterisk would read it standing outside any
/// block comment: what a line a block comment hides would say.
lexed_line lexed_alone(std::string_view line);

/// The name of the section a header opens, from what Asterisk reads of its
/// line: it begins with "[" and holds a "]", and the name is the text
/// between them, cut to MAX_SECTION_NAME characters. None for another line.
std::optional<std::string_view> header_name(std::string_view text);

/// Where the comment of a line begins: its first ";" not written "\;";
/// npos where it has none.
std::size_t comment_start(std::string_view line);

/// What Asterisk processes of `line` (without its LF) with `comment` block
/// comments open before it, which it updates: into `kept`, comments cut,
/// "\;" made ";". True where it processes any of the line.
bool uncommented(std::string_view line, int& comment, std::string& kept);

/// The key and value of what Asterisk reads of a line, "key = value" or
/// "key => value", each trimmed; false where it is no setting.
bool split_setting(std::string_view text, std::string& key, std::string& value);

/// The same as views into `text`.
bool split_setting(std::string_view text, std::string_view& key, std::string_view& value);

/// The word of a directive line "#word rest": it ends at the first byte
/// of 32 or less, as Asterisk reads it.
std::string_view directive_word(std::string_view text);

}  // namespace bulk_users
