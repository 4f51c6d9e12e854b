#include "pbx_state/config_index.h"

#include <algorithm>

#include "common/messages.h"

namespace bulk_users {

config_index::config_index(const asterisk_config& config, off_t size) {
  std::vector<bool> has_span(config.sections.size(), false);
  for (section_span span : config.spans) {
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
    if (section.in_block_comment) continue;
    for (const std::string& base : section.bases) {
      if (base == section.name) continue;
      if (auto found = sections_.find(base); found != sections_.end())
        found->second.inherited = true;
    }
  }
}

const indexed_section* config_index::find(const std::string& name) const {
  const auto found = sections_.find(name);
  return found == sections_.end() ? nullptr : &found->second;
}

std::string_view config_index::why_not_removable(const indexed_section& section) const {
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
  std::stable_sort(edits.begin(), edits.end(),
                   [](const byte_edit& a, const byte_edit& b) { return a.from < b.from; });
  std::string text;
  text.reserve(old.size());
  off_t at = 0;
  for (const byte_edit& edit : edits) {
    if (edit.from < at || edit.to > static_cast<off_t>(old.size())) continue;
    text.append(old.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(edit.from - at)));
    text.append(edit.text);
    at = edit.to;
  }
  text.append(old.substr(static_cast<std::size_t>(at)));
  return text;
}

}  // namespace bulk_users
