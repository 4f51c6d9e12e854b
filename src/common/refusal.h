// A line or number a request refused, as the request's summary names it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bulk_users {

struct refusal_note {
  long long line = 0;       ///< the upload's line; 0 for a range's or a remove's number
  std::string number;       ///< as written, "" where the line has none
  std::string_view reason;  ///< one of the REFUSAL_* codes below
};
using refusal_list = std::vector<refusal_note>;

// The reasons' codes, stable for callers that read the summary: a number
// already configured is the one a caller that adds what is missing may
// pass over, and one not configured the one a remove may.
inline constexpr std::string_view REFUSAL_EXISTS = "exists";
inline constexpr std::string_view REFUSAL_NOT_CONFIGURED = "not_configured";
inline constexpr std::string_view REFUSAL_CANNOT_REMOVE = "cannot_remove";
inline constexpr std::string_view REFUSAL_CANNOT_REPLACE = "cannot_replace";
inline constexpr std::string_view REFUSAL_CONFIGURED_AS = "configured_as";
inline constexpr std::string_view REFUSAL_QUOTED_LINE_END = "quoted_line_end";
inline constexpr std::string_view REFUSAL_FOREIGN_CHARACTERS = "foreign_characters";
inline constexpr std::string_view REFUSAL_FIELD_COUNT = "field_count";
inline constexpr std::string_view REFUSAL_NOT_DIGITS = "not_digits";
inline constexpr std::string_view REFUSAL_LONG_NUMBER = "long_number";
inline constexpr std::string_view REFUSAL_EMPTY_NUMBER = "empty_number";
inline constexpr std::string_view REFUSAL_LONG_FIELD = "long_field";
inline constexpr std::string_view REFUSAL_NO_DIALRULE = "no_dialrule";
inline constexpr std::string_view REFUSAL_BLANK_SECRET = "blank_secret";
inline constexpr std::string_view REFUSAL_CONTROL_CHARACTER = "control_character";
inline constexpr std::string_view REFUSAL_BAD_VALUE = "bad_value";
inline constexpr std::string_view REFUSAL_SPREADSHEET_CHANGED = "spreadsheet_changed";
inline constexpr std::string_view REFUSAL_CANNOT_WRITE = "cannot_write";

}  // namespace bulk_users
