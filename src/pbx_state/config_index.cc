/*
 * Reads a configuration's bytes and indexes its sections by name, recording for each name its byte
 * spans and whatever forbids removing or rewriting it. A full reading, from a file or from changed
 * text in memory, goes through one parse step, while appended text can go on from where that
 * reading ended. Either way the name index is then rebuilt whole from the parsed sections. The
 * spans become byte ranges to cut, and edits of such ranges are applied to the text in one pass
 * from front to back.
 */
#include "pbx_state/config_index.h"

#include <algorithm>
#include <utility>

#include "common/messages.h"
#include "pbx_state/config_file.h"

namespace bulk_users {

config_index::config_index(asterisk_config config, off_t size) {
  config_ = std::move(config);
  // Only the length of this text matters here: index_sections() cuts span ends to it.
  text_->resize(static_cast<std::size_t>(size));
  index_sections();
}

int config_index::read(const std::string& users_conf, config_file& file, bool missing_is_empty,
                       std::string& failed_file) {
  users_conf_ = users_conf;
  missing_is_empty_ = missing_is_empty;
  config_path_ = file.path();
  unreadable_ = file.unreadable();
  present_ = file.fd() >= 0;
  if (present_) identity_ = {file.identity().st_dev, file.identity().st_ino};
  if (file.read_contents(*text_) != 0) {
    failed_file = config_path_;
    return -1;
  }
  return parse(failed_file);
}

int config_index::read_with(std::string text, std::string appended, config_index& changed,
                            std::string& failed_file) const {
  // `changed` must be another index than this one, since it is reset before the fields are copied.
  changed = config_index{};
  changed.users_conf_ = users_conf_;
  changed.config_path_ = config_path_;
  changed.identity_ = identity_;
  changed.unreadable_ = unreadable_;
  changed.missing_is_empty_ = missing_is_empty_;
  // Text put where no file existed makes the configuration present; empty text leaves it missing,
  // so missing_is_empty_ still counts.
  changed.present_ = present_ || !text.empty();
  *changed.text_ = std::move(text);
  *changed.appended_ = std::move(appended);
  return changed.parse(failed_file);
}

int config_index::read_appended(std::string appended, std::string& failed_file) {
  if (!can_read_on()) {
    failed_file = config_path_;
    return -1;
  }
  *appended_ = std::move(appended);
  if (reading_.read_on(*appended_, config_, failed_file) != 0) {
    if (failed_file.empty()) failed_file = config_path_;
    return -1;
  }
  index_sections();
  return 0;
}

// Pointers that find() returned dangle after this; read_with() still works, as it uses none of
// what is cleared.
void config_index::release_sections() {
  config_ = asterisk_config{};
  reading_ = config_reading{};
  sections_.clear();
}

int config_index::parse(std::string& failed_file) {
  read_bound bound;
  bound.file = config_path_;
  if (present_) bound.contents = *text_;
  bound.identity = identity_;
  bound.appended = *appended_;
  bound.outlives_config = true;  // the index keeps both, and the config beside them
  bound.unreadable = unreadable_;
  bound.missing_is_empty = missing_is_empty_;
  if (read_through_users_conf(users_conf_, bound, config_, read_from_, failed_file, &reading_) !=
      0) {
    return -1;
  }
  index_sections();
  return 0;
}

void config_index::index_sections() {
  const asterisk_config& config = config_;
  const off_t size = static_cast<off_t>(text_->size());
  sections_.clear();
  // Kept by position, not by name: of two sections named alike, one may have a span here and the
  // other none, which marks the name as elsewhere.
  std::vector<bool> has_span(config.sections.size(), false);
  for (section_span span : config.spans) {
    // With 100 bytes of text, a span of 80 to 130 becomes 80 to 100; edited_text() would drop an
    // edit reaching past the end.
    span.end = std::min(span.end, size);
    has_span[span.section] = true;
    indexed_section& entry = sections_[config.sections[span.section].name];
    entry.spans.push_back(span);
    entry.shares_a_line |= span.shares_a_line;
  }
  for (std::size_t i = 0; i < config.sections.size(); ++i) {
    const asterisk_section& section = config.sections[i];
    indexed_section& entry = sections_[section.name];
    entry.in_block_comment |= section.in_block_comment;
    entry.elsewhere |= !has_span[i];
    entry.added_to_elsewhere |= has_span[i] && section.has_header_elsewhere;
    // A file that includes itself defines each of its sections again.
    entry.holds_include |= section.holds_include || config.read_again;
    // A section in a block comment does not make its bases count as inherited.
    if (section.in_block_comment) continue;
    for (const std::string& base : section.bases) {
      // A section that names itself as base does not block its own removal.
      if (base == section.name) continue;
      if (auto found = sections_.find(base); found != sections_.end())
        found->second.inherited = true;
    }
  }
}

// The pointer holds until the sections are indexed again or released.
const indexed_section* config_index::find(const std::string& name) const {
  const auto found = sections_.find(name);
  return found == sections_.end() ? nullptr : &found->second;
}

std::string_view config_index::why_not_removable(const indexed_section& section) const {
  // Inheritance bars removal alone; a rewrite in place is not refused for it.
  if (section.inherited) return REASON_INHERITED;
  // Asterisk refuses the whole users.conf where a "(+)" finds nothing to
  // add to.
  if (section.added_to_elsewhere) return REASON_ADDED_TO;
  return why_not_replaceable(section);
}

std::string_view config_index::why_not_replaceable(const indexed_section& section) const {
  if (section.in_block_comment) return REASON_IN_BLOCK_COMMENT;
  if (section.elsewhere) return REASON_IN_ANOTHER_FILE;
  if (section.holds_include) return REASON_HOLDS_INCLUDE;
  if (section.shares_a_line) return REASON_SHARES_A_LINE;
  return "";
}

std::vector<byte_range> config_index::removal_ranges(const indexed_section& section) {
  std::vector<byte_range> ranges;
  for (const section_span& span : section.spans) ranges.push_back({span.start, span.end});
  return ranges;
}

std::string edited_text(std::string_view old, std::vector<byte_edit> edits) {
  // Stable, so insertions at one offset come out in the order given.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const byte_edit& a, const byte_edit& b) { return a.from < b.from; });
  std::string text;
  text.reserve(old.size());
  off_t at = 0;
  for (const byte_edit& edit : edits) {
    // Edits of [4,9) given twice: the first moves `at` to 9, and the second, starting at 4, is
    // skipped.
    if (edit.from < at || edit.to > static_cast<off_t>(old.size())) continue;
    text.append(old.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(edit.from - at)));
    text.append(edit.text);
    at = edit.to;
  }
  text.append(old.substr(static_cast<std::size_t>(at)));
  return text;
}

}  // namespace bulk_users
