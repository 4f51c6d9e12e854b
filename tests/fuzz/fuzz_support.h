// What the fuzz targets share: inputs written to real files, and the
// checks that every section the tool appends must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bulk_users {
class existing_numbers;
}

namespace bulk_users::fuzzing {

/// Stops the fuzzer with `what` when `ok` is false.
void check(bool ok, const char* what);

/// Checks appended bytes as Asterisk would read them: whole sections of
/// "key = value" lines, no line break or unescaped ";" in a value, no block
/// comment, a secret that does not read as empty, and no manager login
/// (nothing here names its rights). Returns the numbers.
std::string check_appended_sections(std::string_view appended);

/// What a configuration's lines say for sure, each read alone by Asterisk's
/// rules for a header (a line of 8191 bytes or more skipped, a NUL ending
/// a line's text): the names its headers give, and how many of those begin
/// with a digit and take no options, which the PBX counts whatever else
/// the file holds.
struct header_lines {
  std::vector<std::string> names;
  std::size_t plain_numbered = 0;
};
header_lines header_lines_of(std::string_view text);

/// True when `name` is no number a request could add, or `numbers` holds
/// it. Other names may read otherwise in context (a "\;", a block
/// comment's markers), and no request can add them.
bool is_in_use(const existing_numbers& numbers, const std::string& name);

/// The input up to the next byte 0xff, which is consumed with it.
std::string_view next_part(std::string_view& input);

}  // namespace bulk_users::fuzzing
