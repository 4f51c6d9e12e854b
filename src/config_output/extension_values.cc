#include "config_output/extension_values.h"

#include "common/messages.h"
#include "common/text.h"

namespace bulk_users {
namespace {

// chan_sip reads [general]'s lines, then the section's (its templates'
// first): a later value wins, while address rules and codecs accumulate.
void gather_lines(const std::vector<section_line>& lines, extension_values& values) {
  for (const section_line& line : lines) {
    if (!line.is_setting) {
      if (values.not_a_setting == nullptr) values.not_a_setting = &line;
      continue;
    }
    const std::string value(trimmed(line.value));
    if (line.key == "deny" || line.key == "permit") values.rules.emplace_back(line.key, value);
    if (line.key == "disallow" || line.key == "allow") values.codecs.emplace_back(line.key, value);
    values.last[line.key] = value;
    values.last_line[line.key] = &line;
  }
}

}  // namespace

extension_values gather_values(const configured_section& section,
                               const std::vector<section_line>& general) {
  extension_values values{section.name, {}, {}, {}, {}, {}};
  gather_lines(general, values);
  values.not_a_setting = nullptr;  // [general]'s own lines are no part of the extension
  gather_lines(section.lines, values);
  return values;
}

namespace {

// Asterisk looks keys up in any case.
bool names_key(const extension_values& values, std::string_view key) {
  for (const auto& [name, value] : values.last) {
    if (is_word(name, {key}) && !reads_as_empty(value)) return true;
  }
  return false;
}

bool names_read_and_write(const extension_values& values) {
  return names_key(values, "read") && names_key(values, "write");
}

}  // namespace

void configured_facts::read() {
  if (read_) return;
  read_ = true;
  const configured_sections read = configured_sections_of(model_);
  general_names_rights_ = names_read_and_write(gather_values(configured_section{}, read.general));
  for (const configured_section& section : read.sections) {
    if (!section.not_an_extension.empty()) continue;
    const extension_values values = gather_values(section, read.general);
    if (names_read_and_write(values)) with_rights_.insert(section.name);
    if (names_key(values, "secret") || names_key(values, "md5secret")) {
      with_secret_.insert(section.name);
    }
  }
}

bool configured_facts::names_manager_rights(const std::string& number) {
  read();
  return general_names_rights_ || with_rights_.count(number) != 0;
}

bool configured_facts::has_secret(const std::string& number) {
  read();
  return with_secret_.count(number) != 0;
}

bool reads_false(std::string_view value) {
  return is_word(value, {"no", "false", "n", "f", "0", "off"});
}

std::string escaped(std::string_view value) {
  std::string text;
  for (char c : value) {
    if (c == ';') text += '\\';
    text += c;
  }
  return text;
}

std::string place_of(const section_line& line) {
  return concat(REASON_LINE_NUMBER_BEFORE, std::to_string(line.line_number), REASON_LINE_OF,
                line.file);
}

std::string reason_none_carries(const extension_values& values,
                                const std::set<std::string>& earlier, bool quoting) {
  if (earlier.count(values.name) != 0) return std::string(REASON_REPEATED_NUMBER);
  if (values.not_a_setting == nullptr) return "";
  return quoting
             ? concat(REASON_LINE_BEFORE, values.not_a_setting->text, REASON_NOT_A_SETTING_AFTER)
             : concat(place_of(*values.not_a_setting), REASON_NOT_KEY_VALUE_AFTER);
}

}  // namespace bulk_users
