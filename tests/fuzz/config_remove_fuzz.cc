// Removing sections from any file: each cut begins and ends at a line's
// bounds, and the file without it reads, as Asterisk reads it, as every
// other section did before, line for line.
#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "common/unique_fd.h"
#include "fuzz/fuzz_support.h"
#include "pbx_state/asterisk_config.h"
#include "pbx_state/config_index.h"
#include "test_support.h"

using bulk_users::fuzzing::check;

namespace {

// The sections Asterisk reads but those named `left_out`, their settings in order.
std::vector<std::string> settings_of(const bulk_users::asterisk_config& config,
                                     const std::string& left_out) {
  // Returns one flat list in file order, so comparing two lists with == also catches a section or
  // setting that moved.
  std::vector<std::string> settings;
  for (const auto& section : config.sections) {
    // Drops every section of that name, not just the first, since a name can occur more than once.
    if (section.in_block_comment || section.name == left_out) continue;
    settings.push_back("[" + section.name + (section.is_template ? "](!)" : "]"));
    for (const auto& line : section.lines) {
      // The LF keeps key and value apart: "a" with "bc" and "ab" with "c" give different entries.
      if (line.is_setting()) settings.push_back(bulk_users::concat(line.key(), "\n", line.value()));
    }
  }
  return settings;
}

int read_config(const std::string& file, const std::string& dir, std::string_view text,
                bulk_users::asterisk_config& config) {
  std::string failed;
  bulk_users::read_bound bound;
  bound.file = file;
  bound.contents = text;
  return bulk_users::read_asterisk_config(file, dir, bound, config, failed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bulk_users::testing::temp_dir dir;
  const std::string file = dir / "users_extension.conf";
  const std::string old(reinterpret_cast<const char*>(data), size);
  bulk_users::testing::write_file(file, old);
  bulk_users::asterisk_config config;
  if (read_config(file, dir.path(), old, config) != 0) return 0;
  // The configuration is moved into the index, so everything below reads it through
  // index.config().
  const bulk_users::config_index index(std::move(config), static_cast<off_t>(old.size()));
  std::set<std::string> tried;
  for (const auto& section : index.config().sections) {
    // Sections in a block comment never enter the set. A repeated name fails the insert, and a
    // ninth distinct name goes in but is skipped, so at most eight names cost a rewrite and a
    // second reading per input.
    if (section.in_block_comment || !tried.insert(section.name).second || tried.size() > 8)
      continue;
    const bulk_users::indexed_section* indexed = index.find(section.name);
    check(indexed != nullptr, "a section read is not indexed");
    if (!index.why_not_removable(*indexed).empty()) continue;
    std::vector<bulk_users::byte_edit> edits;
    for (const auto& range : bulk_users::config_index::removal_ranges(*indexed)) {
      // A cut is half open: in "[1]\na=b\n[2]\n" one from 0 to 8 passes, as byte 7 is a LF and
      // byte 8 opens the next line. The start of the file has no byte before it, hence the test
      // for 0 first.
      check(range.from <= range.to && range.to <= static_cast<off_t>(old.size()),
            "a cut lies outside the file");
      check(range.from == 0 || old[static_cast<std::size_t>(range.from - 1)] == '\n',
            "a cut begins inside a line");
      check(range.to == static_cast<off_t>(old.size()) ||
                old[static_cast<std::size_t>(range.to - 1)] == '\n',
            "a cut ends inside a line");
      edits.push_back({range.from, range.to, ""});
    }
    // All cuts are offsets into the old text, so they are gathered first and applied together.
    // Each name is cut from the original, never from an earlier result.
    const std::string edited = bulk_users::edited_text(old, edits);
    bulk_users::testing::write_file(file, edited);
    bulk_users::asterisk_config after;
    check(read_config(file, dir.path(), edited, after) == 0, "the file without it cannot be read");
    check(settings_of(after, section.name) == settings_of(index.config(), section.name),
          "the other sections read otherwise without it");
    // The comparison above leaves this name out on both sides and would hide a survivor, so it is
    // looked for separately.
    for (const auto& left : after.sections) {
      check(left.in_block_comment || left.name != section.name,
            "a section of that name is still read");
    }
  }
  return 0;
}
