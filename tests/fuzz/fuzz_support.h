// What the fuzz targets share: inputs written to real files, and the
// checks that every section the tool appends must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bulk_users::fuzzing {

/// Stops the fuzzer with `what` when `ok` is false.
void check(bool ok, const char* what);

/// Checks appended bytes as Asterisk would read them: whole sections of
/// "key = value" lines, no line break or unescaped ";" in a value, no block
/// comment, and a secret that does not read as empty. Returns the numbers.
std::string check_appended_sections(std::string_view appended);

/// The input up to the next byte 0xff, which is consumed with it.
std::string_view next_part(std::string_view& input);

}  // namespace bulk_users::fuzzing
