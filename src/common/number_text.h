// Decimal numbers read from text, one way for the whole tool: all of the
// text, digits alone (a "-" first only for a signed type), and a number
// that does not fit is no number. Nothing here can throw or abort.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

namespace bulk_users {

/// `text`, all of it, as a decimal number of `value`'s type; false, with
/// `value` unspecified, where it is none or does not fit.
template <typename number>
[[nodiscard]] bool read_number(std::string_view text, number& value) {
  if (text.empty() || text.front() == '+') return false;
  const char* const end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end;
}

/// "A B": two numbers separated by one blank, each read as read_number
/// reads it.
template <typename first, typename second>
[[nodiscard]] bool read_number_pair(std::string_view text, first& a, second& b) {
  const std::size_t blank = text.find(' ');
  return blank != std::string_view::npos && read_number(text.substr(0, blank), a) &&
         read_number(text.substr(blank + 1), b);
}

}  // namespace bulk_users
