// Character classes of the C locale, as the tool's input rules use them.
#pragma once

namespace bulk_users {

/// "0" to "9".
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Space, horizontal tab, line feed, vertical tab, form feed, carriage return.
inline bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace bulk_users
