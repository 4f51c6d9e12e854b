// Character classes of the C locale, as the tool's input rules use them.
#pragma once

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

}  // namespace bulk_users
