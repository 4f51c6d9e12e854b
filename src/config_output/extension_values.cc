/*
 * Turns the lines of a section into the one value each key ends with, and answers questions from
 * the result. Lines of [general] go in first and the section's after them, into the same
 * extension_values, so the order of the two passes is what makes a section override the defaults.
 * One walk over the model hands each extension's values to the derived texts. The configured_facts
 * class makes a walk of its own, at most once, and keeps copies to answer by number. The remaining
 * functions compare an uploaded cell with a configured value, and word or escape what is written
 * out.
 */
#include "config_output/extension_values.h"

#include <algorithm>
#include <array>

#include "common/messages.h"
#include "common/text.h"
#include "config_output/extension_record.h"

namespace bulk_users {
namespace {

// chan_sip reads [general]'s lines, then the section's (its templates'
// first): a later value wins, while address rules and codecs accumulate.
// A column's key is always written the column's way, so its line is found
// by the column; other keys by their text.
void gather_lines(const std::vector<section_line>& lines, extension_values& values,
                  std::array<int, EXTENSION_FIELDS>& at_column) {
  for (const section_line& line : lines) {
    if (!line.is_setting) {
      if (values.not_a_setting == nullptr) values.not_a_setting = &line;
      continue;
    }
    const std::string_view value = trimmed(line.value);
    // Kept here as well as in last, because a later deny or permit adds to the earlier ones
    // instead of replacing them, and their order matters.
    if (line.key == "deny" || line.key == "permit") values.rules.emplace_back(line.key, value);
    if (line.key == "disallow" || line.key == "allow") values.codecs.emplace_back(line.key, value);
    // Holds the key's index in last, or -1 while no line of that column has come; it carries over
    // from the [general] pass to the section's.
    int* column = line.column >= 0 ? &at_column[static_cast<std::size_t>(line.column)] : nullptr;
    auto same = values.last.end();
    if (column == nullptr) {
      same = std::find_if(values.last.begin(), values.last.end(),
                          [&](const auto& each) { return each.key == line.key; });
    } else if (*column >= 0) {
      same = values.last.begin() + *column;
    }
    if (same != values.last.end()) {
      *same = {line.key, value, &line};
      continue;
    }
    if (column != nullptr) *column = static_cast<int>(values.last.size());
    values.last.push_back({line.key, value, &line});
  }
}

}  // namespace

void gather_values_into(const configured_section& section, const std::vector<section_line>& general,
                        extension_values& values) {
  // Everything the last section left in values is reset here, since a walk passes the same object
  // again. The views point into general and section.lines, so both must outlive their use.
  values.name = section.name;
  values.last.clear();
  values.rules.clear();
  values.codecs.clear();
  values.last.reserve(general.size() + section.lines.size());
  std::array<int, EXTENSION_FIELDS> at_column;
  at_column.fill(-1);
  gather_lines(general, values, at_column);
  // This also drops the line a previous section left in a reused object.
  values.not_a_setting = nullptr;  // [general]'s own lines are no part of the extension
  gather_lines(section.lines, values, at_column);
}

extension_values gather_values(const configured_section& section,
                               const std::vector<section_line>& general) {
  extension_values values;
  gather_values_into(section, general, values);
  return values;
}

namespace {

// Asterisk looks keys up in any case.
bool names_key(const extension_values& values, std::string_view key) {
  for (const auto& each : values.last) {
    if (is_word(each.key, {key}) && !reads_as_empty(each.value)) return true;
  }
  return false;
}

bool names_read_and_write(const extension_values& values) {
  return names_key(values, "read") && names_key(values, "write");
}

}  // namespace

void configured_facts::read_general() {
  if (general_read_) return;
  general_read_ = true;
  general_ = general_lines_of(model_);
  // An empty section leaves [general]'s values alone to be judged.
  general_names_rights_ = names_read_and_write(gather_values(configured_section{}, general_));
  // These are views of the model's own names, so the model must stay unchanged while this object
  // is in use.
  for (const asterisk_section& section : model_.config().sections) names_.push_back(section.name);
  std::sort(names_.begin(), names_.end());
}

// The sections' facts, read only once a number asked about is configured:
// a new number's are [general]'s alone.
bool configured_facts::read_sections(const std::string& number) {
  read_general();
  // Names of sections that make no extension are found here too, so true does not promise an entry
  // in the sets or in values_.
  if (!std::binary_search(names_.begin(), names_.end(), number)) return false;
  if (sections_read_) return true;
  sections_read_ = true;
  visit_configured_sections(model_, [&](const configured_section& section) {
    if (!section.not_an_extension.empty()) return;
    const extension_values values = gather_values(section, general_);
    // Copied into strings, so that what is kept does not hang on the lines of the section being
    // visited.
    std::map<std::string, std::string> by_key;
    for (const auto& each : values.last) by_key.emplace(each.key, each.value);
    values_.emplace(section.name, std::move(by_key));  // the first section of a name counts
    if (names_read_and_write(values)) with_rights_.insert(section.name);
    if (names_key(values, "secret") || names_key(values, "md5secret")) {
      with_secret_.insert(section.name);
    }
  });
  return true;
}

bool configured_facts::names_manager_rights(const std::string& number) {
  read_general();
  // Rights in [general] reach every section, so this holds even for a number not configured yet,
  // and spares the walk.
  if (general_names_rights_) return true;
  return read_sections(number) && with_rights_.count(number) != 0;
}

bool configured_facts::has_secret(const std::string& number) {
  // Unlike the rights, a secret in [general] alone does not count for a number that has no
  // section.
  return read_sections(number) && with_secret_.count(number) != 0;
}

std::string configured_facts::value_of(const std::string& number, const std::string& key) {
  if (!read_sections(number)) return "";
  const auto section = values_.find(number);
  if (section == values_.end()) return "";
  // The map is ordered by exact spelling, while keys match in any case, so each is compared in
  // turn.
  for (const auto& [name, value] : section->second) {
    if (is_word(name, {key})) return value;
  }
  return "";
}

namespace {

// The length of the UTF-8 character that begins with `lead`: 1 for ASCII
// (and for a byte that begins none).
std::size_t character_length(unsigned char lead) {
  if (lead >= 0xf0 && lead < 0xf8) return 4;
  if (lead >= 0xe0) return lead < 0xf0 ? 3 : 1;
  if (lead >= 0xc0) return 2;
  return 1;
}

bool is_all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Walks both texts one configured character at a time, letting a "?" stand for one whole
// multi-byte character. With "Caf?" against "Café", three letters match, then "?" takes one byte
// of the cell and two of the value, and both end together. A "?" in the value itself is one byte
// long and must match as it is.
bool lost_characters(std::string_view cell, std::string_view configured) {
  bool lost = false;
  std::size_t c = 0, v = 0;
  while (c < cell.size() && v < configured.size()) {
    const std::size_t length = character_length(static_cast<unsigned char>(configured[v]));
    if (cell[c] == '?' && length > 1) {
      lost = true;
      ++c;
    } else if (cell.substr(c, length) == configured.substr(v, length)) {
      c += length;
    } else {
      return false;
    }
    v += length;
  }
  // Both must be used up, so a shortened or lengthened cell is not taken for a lost character.
  return lost && c == cell.size() && v == configured.size();
}

}  // namespace

std::string_view spreadsheet_change(std::string_view cell, std::string_view configured) {
  cell = trimmed(cell);
  configured = trimmed(configured);
  if (cell == configured) return "";
  // The first non-zero digit must sit exactly where the cell's text begins: "42" for "0042" has it
  // at 2, which is 4 - 2. "042" does not pass, as one zero is still there.
  if (is_all_digits(cell) && is_all_digits(configured) && configured.size() > cell.size() &&
      configured.find_first_not_of('0') == configured.size() - cell.size() &&
      configured.substr(configured.size() - cell.size()) == cell) {
    return REASON_LOST_ZEROS;
  }
  if (lost_characters(cell, configured)) return REASON_LOST_CHARACTERS;
  return "";
}

bool reads_false(std::string_view value) {
  return is_word(value, {"no", "false", "n", "f", "0", "off"});
}

text_builder& operator<<(text_builder& out, escaped text) {
  std::string_view rest = text.value;
  // Each turn writes the text before a semicolon, then the escaped one, and steps past it: "a;b"
  // becomes "a\;b".
  for (std::size_t semicolon; (semicolon = rest.find(';')) != std::string_view::npos;) {
    out << rest.substr(0, semicolon) << "\\;";
    rest.remove_prefix(semicolon + 1);
  }
  return out << rest;
}

std::string reason_none_carries(const extension_values& values,
                                const std::set<std::string>& earlier, bool quoting) {
  // The caller keeps earlier; a repeated number is reported before a bad line.
  if (earlier.count(values.name) != 0) return message_text(REASON_REPEATED_NUMBER);
  const section_line* line = values.not_a_setting;
  if (line == nullptr) return "";
  return quoting ? message_text(REASON_NOT_A_SETTING, line->text)
                 : message_text(REASON_PLACE_NOT_A_SETTING, line->line_number, line->file);
}

void write_not_exported(std::string_view name, std::string_view reason, std::ostream& err) {
  write_message(err, NOT_EXPORTED, name, reason);
}

void write_not_carried(std::string_view name, std::string_view reason, text_builder& out) {
  out << message_text(NOT_CARRIED_COMMENT, name, reason);
}

bool makes_an_extension(const configured_section& section) {
  return is_number(section.name) && section.not_an_extension.empty();
}

void add_every_extension(const config_index& model, const std::vector<derived_text*>& texts) {
  const std::vector<section_line> general = general_lines_of(model);
  extension_values values;  // one section's at a time, in the same room
  visit_configured_sections(model, [&](const configured_section& section) {
    if (!makes_an_extension(section)) return;
    gather_values_into(section, general, values);
    // The next section overwrites values, so a text must take what it needs within add.
    for (derived_text* text : texts) text->add(values);
  });
}

}  // namespace bulk_users
