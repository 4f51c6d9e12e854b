#include "config_output/section_rewrite.h"

#include <cctype>
#include <map>
#include <set>

#include "common/messages.h"
#include "common/text.h"
#include "config_output/section_format.h"
#include "config_output/section_reading.h"
#include "config_output/upload_columns.h"
#include "pbx_state/config_lexer.h"

namespace bulk_users {

void section_rewrite::remove_numbers(const std::vector<std::string>& numbers, std::ostream& log) {
  for (const std::string& number : numbers) {
    if (done_.count(number) != 0) continue;
    const indexed_section* section = index_.find(number);
    if (section == nullptr) {
      write_message(log, NOT_CONFIGURED, number);
      not_removed_.push_back({0, number, REFUSAL_NOT_CONFIGURED});
      continue;
    }
    if (const std::string_view why = index_.why_not_removable(*section); !why.empty()) {
      write_message(log, CANNOT_REMOVE, number, why);
      not_removed_.push_back({0, number, REFUSAL_CANNOT_REMOVE});
      continue;
    }
    for (const byte_range& range : config_index::removal_ranges(*section)) {
      edits_.push_back({range.from, range.to, ""});
    }
    done_.insert(number);
    removed_.push_back(number);
  }
}

bool section_rewrite::replaces(const std::string& number) const {
  return done_.count(number) == 0 && index_.find(number) != nullptr &&
         why_not_replaced(number).empty();
}

std::string section_rewrite::section_text(const extension_record& record, section_form form) const {
  return format_section(record, form, tpl_);
}

namespace {

// Asterisk matches keys in any case.
std::string lower_case(std::string key) {
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// A section's lines as Asterisk reads them, each with its LF, and the key
// (in lower case) of those a replace may edit: a live setting on a line
// no block comment opens or closes on. A key inside a block comment is
// not the key.
struct keyed_line {
  std::string text;
  std::string key;  // "" for no such setting
  bool live_setting_with_markers = false;
};

std::vector<keyed_line> keyed_lines_of(std::string_view section) {
  std::vector<keyed_line> lines;
  config_lexer lexer(section);
  for (lexed_line line; lexer.next(line);) {
    keyed_line keyed{std::string(section.substr(line.from, line.to - line.from)), "", false};
    if (line.live && line.kind == line_kind::setting) {
      if (line.has_markers) {
        keyed.live_setting_with_markers = true;
      } else {
        keyed.key = lower_case(line.key);
      }
    }
    lines.push_back(std::move(keyed));
  }
  return lines;
}

// Each key's values as Asterisk reads them, a setting beside a block
// comment's marker included.
std::map<std::string, std::vector<std::string>> values_of(std::string_view section) {
  std::map<std::string, std::vector<std::string>> values;
  config_lexer lexer(section);
  for (lexed_line line; lexer.next(line);) {
    if (!line.live || line.kind != line_kind::setting) continue;
    values[lower_case(line.key)].push_back(line.value);
  }
  return values;
}

// The keys whose values differ between two texts of a section, in the
// order of the upload's columns, then any other.
std::string changed_keys_between(std::string_view before, std::string_view after) {
  std::map<std::string, std::vector<std::string>> old_values = values_of(before);
  std::map<std::string, std::vector<std::string>> new_values = values_of(after);
  std::string keys;
  std::set<std::string> named;
  const auto note = [&](const std::string& key) {
    if (!named.insert(key).second || old_values[key] == new_values[key]) return;
    keys += (keys.empty() ? "" : ",") + key;
  };
  for (int field = 0; field < EXTENSION_FIELDS; ++field) {
    note(std::string(column_key(UPLOAD_COLUMNS[field])));
  }
  for (const auto& [key, values] : old_values) note(key);
  for (const auto& [key, values] : new_values) note(key);
  return keys;
}

// An update of a section's text (from its header to its end): each column
// the record names with a value takes its line where the section has a line of that key
// (the first), else a new one at the end; every other line stays, the
// header with its templates too.
std::string updated_section(std::string_view section, const extension_record& record) {
  std::vector<keyed_line> lines = keyed_lines_of(section);
  if (!lines.empty() && lines.back().text.back() != '\n') lines.back().text += '\n';
  std::string added;
  for (int field = 0; field < EXTENSION_FIELDS; ++field) {
    // An empty cell leaves the key as the section has it: an export, whose
    // empty cells stand for keys the section does not set, imports again
    // as the same sections.
    if (record.leaves_out(field) || field == FIELD_NUMBER || reads_as_empty(record[field])) {
      continue;
    }
    const std::string key(column_key(UPLOAD_COLUMNS[field]));
    const std::string line = column_line(record, field);
    bool found = false;
    for (std::size_t i = 1; i < lines.size() && !found; ++i) {
      if (lines[i].key == key) {
        lines[i].text = line;
        found = true;
      }
    }
    // The full form writes deny and permit only with a deny value.
    const bool address_rule = field == FIELD_DENY || field == FIELD_PERMIT;
    if (!found && !(address_rule && record[FIELD_DENY].empty())) added += line;
  }
  std::string text;
  for (const keyed_line& line : lines) text += line.text;
  return text + added;
}

// The first span's text of a section: from its header to its end.
std::string_view first_span_text(std::string_view text, const indexed_section& section) {
  const section_span& first = section.spans.front();
  return text.substr(static_cast<std::size_t>(first.header),
                     static_cast<std::size_t>(first.end - first.header));
}

}  // namespace

std::string_view section_rewrite::why_not_replaced(const std::string& number) const {
  if (done_.count(number) != 0) return "";
  const indexed_section* section = index_.find(number);
  if (section == nullptr) return "";
  if (const std::string_view why = index_.why_not_replaceable(*section); !why.empty()) return why;
  // Such a line cannot be rewritten without moving the comment's marker.
  for (const keyed_line& line : keyed_lines_of(first_span_text(old_, *section))) {
    if (line.live_setting_with_markers) return REASON_SETTING_BESIDE_MARKER;
  }
  return "";
}

std::string section_rewrite::configured_as(const std::string& number) const {
  const auto without_zeros = [](std::string_view n) {
    const std::size_t first = n.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view("0") : n.substr(first);
  };
  if (index_.find(number) != nullptr || !is_number(number)) return "";
  for (const asterisk_section& section : index_.config().sections) {
    if (section.in_block_comment || !is_number(section.name) || section.name == number) continue;
    if (without_zeros(section.name) == without_zeros(number)) return section.name;
  }
  return "";
}

// The first header of the number is rewritten where it stands, after the
// blank lines before it; any later one of that name is removed. A record
// of an upload with a header changes only the columns it names.
int section_rewrite::replace_extension_section(const extension_record& record, section_form form) {
  const std::string& number = record[FIELD_NUMBER];
  if (!replaces(number)) return -1;
  const indexed_section& section = *index_.find(number);
  const std::string_view old_text = first_span_text(old_, section);
  std::string text;
  if (record.named_columns) {
    text = updated_section(old_text, record);
  } else {
    text = section_text(record, form);
    text.erase(0, text.find('['));  // the blank lines before it stay as they are
  }
  done_.insert(number);
  if (text == old_text && section.spans.size() == 1) {
    unchanged_.push_back(number);
    return 0;
  }
  bool is_first = true;
  for (const section_span& span : section.spans) {
    if (is_first) {
      edits_.push_back({span.header, span.end, text});
    } else {
      edits_.push_back({span.start, span.end, ""});
    }
    is_first = false;
  }
  replaced_.push_back(number);
  changed_keys_.emplace_back(number, changed_keys_between(old_text, text));
  return 0;
}

int section_rewrite::append_extension_section(const extension_record& record, section_form form) {
  appended_ += section_text(record, form);
  added_.push_back(record[FIELD_NUMBER]);
  return 0;
}

std::string section_rewrite::new_text() const { return edited_text(old_, edits_) + appended_; }

}  // namespace bulk_users
