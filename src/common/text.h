// Character classes of the C locale, as the tool's input rules use them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace bulk_users {

/// "0" to "9".
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Space, horizontal tab, line feed, vertical tab, form feed, carriage return.
inline bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// True when every byte is one that Asterisk trims from a value (below 33:
/// blank, tab, CR...), so the value reads as empty; the empty text included.
inline bool reads_as_empty(std::string_view value) {
  for (char c : value) {
    if (static_cast<unsigned char>(c) >= 33) return false;
  }
  return true;
}

/// The text without the bytes below 33 that Asterisk trims at both ends.
inline std::string_view trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) < 33) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 33) text.remove_suffix(1);
  return text;
}

/// True for a secret Asterisk would change: text with a blank or a TAB at
/// its start or end, which Asterisk drops (one that reads as empty gets a
/// drawn secret instead).
inline bool has_blank_around(std::string_view value) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return !reads_as_empty(value) && (blank(value.front()) || blank(value.back()));
}

/// An ASCII letter in lower case; any other byte as it is.
inline char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// True when `value` is one of `words`, the case of ASCII letters aside.
inline bool is_word(std::string_view value, std::initializer_list<std::string_view> words) {
  for (const std::string_view word : words) {
    if (value.size() != word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < value.size() && same; ++i) {
      same = to_lower(value[i]) == to_lower(word[i]);
    }
    if (same) return true;
  }
  return false;
}

/// A text written piece by piece, each piece appended as it stands: a long
/// file's text is made without a stream's cost for each piece.
class text_builder {
 public:
  /// Room for `bytes` from the start: a long text grows once, if ever.
  explicit text_builder(std::size_t bytes) { text_.reserve(bytes); }
  text_builder& operator<<(std::string_view piece) {
    text_.append(piece);
    return *this;
  }
  text_builder& operator<<(const char* piece) { return *this << std::string_view(piece); }
  text_builder& operator<<(char c) {
    text_.push_back(c);
    return *this;
  }
  /// The text made; the builder is empty after.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

/// The texts one after another: a message built around its values.
template <typename... texts>
std::string concat(const texts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

/// True for a byte that a terminal takes as a command: below 0x20 but LF
/// and TAB, and DEL. From an upload such bytes could clear the screen or
/// set the clipboard of root's terminal.
inline bool is_terminal_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f;
}

/// Appends `text` to `out` as a terminal may show it: each control byte as
/// "\xHH", every other byte as it is.
inline void append_shown_on_terminal(std::string_view text, std::string& out) {
  constexpr char HEX[] = "0123456789abcdef";
  for (char c : text) {
    if (!is_terminal_control(c)) {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += HEX[byte >> 4];
    out += HEX[byte & 0xf];
  }
}

}  // namespace bulk_users
