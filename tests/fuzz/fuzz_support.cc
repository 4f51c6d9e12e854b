/*
 * Gives the fuzz targets one way to stop on a broken rule, and a plain reading of configuration
 * text to hold results against. check_appended_sections parses a whole text and returns its
 * section names, one to a line. header_lines_of instead takes each line by itself, and the names
 * it finds can then be passed to is_in_use. Nothing is kept between calls; next_part alone changes
 * its argument, so successive calls walk through one input.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "asterisk_reader.h"
#include "common/text.h"
#include "pbx_state/asterisk_config.h"
#include "pbx_state/existing_numbers.h"

namespace bulk_users::fuzzing {

// Aborts rather than returning a failure, so the fuzzer sees a crash and keeps the input that
// caused it.
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

std::string check_appended_sections(std::string_view appended) {
  std::string numbers;
  for (std::size_t i = 0; i < appended.size(); ++i) {
    if (appended[i] == ';') check(i > 0 && appended[i - 1] == '\\', "an unescaped ';'");
  }
  const testing::asterisk_view view = testing::read_as_asterisk(std::string(appended));
  check(!view.block_comment_left_open && !view.comment_nesting_broken, "a block comment");
  check(!view.invalid, "a line outside a section or a header without ']'");
  std::size_t headers = 0;
  // Counts headers in the raw bytes, each after an empty line, to compare with the parsed
  // sections. A text that starts straight with "[" has one header too few and fails.
  for (std::size_t at = appended.find("\n\n["); at != std::string_view::npos;
       at = appended.find("\n\n[", at + 1)) {
    ++headers;
  }
  check(headers == view.sections.size(), "a section Asterisk does not see");
  check(appended.empty() || appended.back() == '\n', "a section without its last line end");
  for (const auto& section : view.sections) {
    check(!section.value("secret").empty(), "a secret that reads as empty");
    check(section.values.count("secret") == 1, "a section without exactly one secret");
    // No users.conf names manager rights here: no section may be a login.
    for (const auto& [key, value] : section.values) {
      check(!is_word(key, {"hasmanager"}) || !reads_true(value),
            "a manager login whose rights nobody named");
    }
    numbers += section.name + "\n";
  }
  return numbers;
}

std::string_view next_part(std::string_view& input) {
  const std::size_t end = input.find('\xff');
  std::string_view part = input.substr(0, end);
  // Without a 0xff the whole rest is the part and the input ends up empty; further calls then give
  // empty parts. "ab\xffcd" gives "ab" and leaves "cd".
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return part;
}

header_lines header_lines_of(std::string_view text) {
  header_lines read;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) lf = text.size();
    const std::string_view line = text.substr(at, lf - at);
    at = lf + 1;
    // Only a header before any ";" counts: a block comment an earlier line
    // opened may hide one behind a close on its own line.
    const lexed_line alone = lexed_alone(line.substr(0, comment_start(line)));
    const auto name = header_name(alone.text);
    if (!name) continue;
    read.names.emplace_back(*name);
    const std::string_view options = std::string_view(alone.text).substr(alone.text.find(']') + 1);
    // Adds 1 or 0: "[100]" counts, "[100](!)" does not. The empty name is ruled out before its
    // first character is read.
    read.plain_numbered += !name->empty() && (*name)[0] >= '0' && (*name)[0] <= '9' &&
                           (options.empty() || options[0] != '(');
  }
  return read;
}

bool is_in_use(const existing_numbers& numbers, const std::string& name) {
  const bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
  return !digits || numbers.find_existing_number(name);
}

}  // namespace bulk_users::fuzzing
