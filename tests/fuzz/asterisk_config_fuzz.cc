// The reader of Asterisk's configuration language on any file: what it
// reads, written out again plainly (each section whole, ";" escaped),
// reads back as the same sections with the same settings; and a reading
// that goes on past some of the file's bytes with the rest reads what one
// reading with the rest appended reads.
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
      if (line.is_setting()) text += escaped(line.key()) + " = " + escaped(line.value()) + "\n";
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
      if (line.is_setting()) settings.push_back(bulk_users::concat(line.key(), "\n", line.value()));
    }
  }
  return settings;
}

// Every line of every section, with where it stands.
std::string in_detail(const bulk_users::asterisk_config& config) {
  std::string text;
  for (const auto& section : config.sections) {
    text += bulk_users::concat("[", section.name, "]", section.is_template ? "!" : "",
                               section.in_block_comment ? "#" : "", section.missing_base, "\n");
    for (const auto& line : section.lines) {
      text += bulk_users::concat(line.file(), ":", std::to_string(line.line_number()),
                                 line.inherited() ? "^" : "", line.is_setting() ? "=" : "?",
                                 line.key(), "\n", line.value(), "\n", line.text(), "\n");
    }
  }
  return text + std::to_string(config.general.size());
}

void check_reading_on(const std::string& dir, std::string_view bytes) {
  if (bytes.empty()) return;
  // The first byte chooses where the bytes read first end.
  const std::size_t split = static_cast<unsigned char>(bytes[0]) * bytes.size() / 256;
  const std::string read_first(bytes.substr(0, split));
  const std::string rest(bytes.substr(split));
  bulk_users::read_bound bound;
  bound.file = dir + "/users_extension.conf";
  bound.contents = read_first;
  bound.outlives_config = true;
  std::string failed;
  bulk_users::asterisk_config went_on;
  bulk_users::config_reading reading;
  if (bulk_users::read_asterisk_config(bound.file, dir, bound, went_on, failed, &reading) != 0) {
    return;
  }
  check(reading.can_read_on(), "the configuration read alone cannot be read on");
  std::string failed_on;
  const int status = reading.read_on(rest, went_on, failed_on);
  bulk_users::asterisk_config at_once;
  bound.appended = rest;
  check(bulk_users::read_asterisk_config(bound.file, dir, bound, at_once, failed) == status,
        "reading on ends otherwise than one reading");
  check(failed_on == failed, "reading on fails on another file");
  if (status == 0) check(in_detail(went_on) == in_detail(at_once), "reading on reads otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bulk_users::testing::temp_dir dir;
  const std::string file = dir / "users.conf";
  bulk_users::testing::write_file(file, std::string(reinterpret_cast<const char*>(data), size));
  check_reading_on(dir.path(), std::string_view(reinterpret_cast<const char*>(data), size));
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
