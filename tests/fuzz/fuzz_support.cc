#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "asterisk_reader.h"

namespace bulk_users::fuzzing {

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
  for (std::size_t at = appended.find("\n\n["); at != std::string_view::npos;
       at = appended.find("\n\n[", at + 1)) {
    ++headers;
  }
  check(headers == view.sections.size(), "a section Asterisk does not see");
  check(appended.empty() || appended.back() == '\n', "a section without its last line end");
  for (const auto& section : view.sections) {
    check(!section.value("secret").empty(), "a secret that reads as empty");
    check(section.values.count("secret") == 1, "a section without exactly one secret");
    numbers += section.name + "\n";
  }
  return numbers;
}

std::string_view next_part(std::string_view& input) {
  const std::size_t end = input.find('\xff');
  std::string_view part = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return part;
}

}  // namespace bulk_users::fuzzing
