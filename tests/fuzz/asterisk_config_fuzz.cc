// The reader of Asterisk's configuration language on any file: what it
// reads, written out again plainly (each section whole, ";" escaped),
// reads back as the same sections with the same settings.
#include <string>
#include <vector>

#include "common/text.h"
#include "fuzz/fuzz_support.h"
#include "pbx_state/asterisk_config.h"
#include "test_support.h"

using bulk_users::fuzzing::check;

namespace {

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ';') out += '\\';
    out += c;
  }
  return out;
}

// The sections Asterisk reads, each with its settings flattened.
std::string plainly(const bulk_users::asterisk_config& config) {
  std::string text;
  for (const auto& section : config.sections) {
    if (section.in_block_comment) continue;
    text += "[" + escaped(section.name) + "]" + (section.is_template ? "(!)" : "") + "\n";
    for (const auto& line : section.lines) {
      if (line.is_setting) text += escaped(line.key) + " = " + escaped(line.value) + "\n";
    }
  }
  return text;
}

std::vector<std::string> settings_of(const bulk_users::asterisk_config& config) {
  std::vector<std::string> settings;
  for (const auto& section : config.sections) {
    if (section.in_block_comment) continue;
    settings.push_back("[" + section.name + (section.is_template ? "](!)" : "]"));
    for (const auto& line : section.lines) {
      if (line.is_setting) settings.push_back(bulk_users::concat(line.key, "\n", line.value));
    }
  }
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bulk_users::testing::temp_dir dir;
  const std::string file = dir / "users.conf";
  bulk_users::testing::write_file(file, std::string(reinterpret_cast<const char*>(data), size));
  bulk_users::asterisk_config first;
  std::string failed;
  if (bulk_users::read_asterisk_config(file, dir.path(), {}, first, failed) != 0) return 0;
  bulk_users::testing::write_file(file, plainly(first));
  bulk_users::asterisk_config again;
  check(bulk_users::read_asterisk_config(file, dir.path(), {}, again, failed) == 0,
        "the plain file cannot be read");
  check(settings_of(again) == settings_of(first), "the plain file reads as other sections");
  return 0;
}
