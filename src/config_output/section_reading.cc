// A section's lines as the one reader read them, each setting named by its
// upload column where it sets one.
#include "config_output/section_reading.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>

#include "common/file_layer.h"
#include "common/messages.h"
#include "common/text.h"
#include "config_output/upload_columns.h"
#include "pbx_state/asterisk_config.h"

namespace bulk_users {
namespace {

// The value of a line the tool wrote, with the blanks around it that
// Asterisk trims: an import writes a cell as it stands, so the export of
// it imports again byte for byte. None where Asterisk reads another value
// from the line, or where an escape stands in it.
std::optional<std::string_view> value_as_the_tool_wrote(std::string_view text, int field,
                                                        std::string_view read_value) {
  const std::string_view before =
      field == FIELD_DIAL_RULE ? std::string_view("context = ") : UPLOAD_COLUMNS[field].line_before;
  if (text.substr(0, before.size()) != before) return std::nullopt;
  const std::string_view value = text.substr(before.size());
  if (value.find('\\') != std::string_view::npos || trimmed(value) != read_value) {
    return std::nullopt;
  }
  return value;
}

// Longer than every column's key.
constexpr std::size_t KEY_ROOM = 16;
constexpr bool every_column_key_fits() {
  for (const upload_column& column : UPLOAD_COLUMNS) {
    if (column_key(column).size() >= KEY_ROOM) return false;
  }
  return true;
}
static_assert(every_column_key_fits());

// The upload column a key sets, in any case, or -1: looked up among the
// columns' keys of its length, in lower case. It runs for every line read.
int column_of_key(std::string_view key) {
  struct keys_of_a_length {
    std::array<std::pair<std::string_view, int>, EXTENSION_FIELDS> keys;
    std::size_t count = 0;
  };
  static const std::array<keys_of_a_length, KEY_ROOM> by_length = [] {
    std::array<keys_of_a_length, KEY_ROOM> lengths;
    for (int field = 0; field < EXTENSION_FIELDS; ++field) {
      const std::string_view column = column_key(UPLOAD_COLUMNS[field]);
      keys_of_a_length& same = lengths[column.size()];
      same.keys[same.count++] = {column, field};
    }
    return lengths;
  }();
  if (key.empty() || key.size() >= KEY_ROOM) return -1;
  const keys_of_a_length& candidates = by_length[key.size()];
  const auto find = [&](std::string_view wanted) {
    for (std::size_t i = 0; i < candidates.count; ++i) {
      const auto& [column, field] = candidates.keys[i];
      if (column.front() == wanted.front() && column == wanted) return field;
    }
    return -1;
  };
  // As the tool writes it, most often.
  if (const int field = find(key); field >= 0) return field;
  std::array<char, KEY_ROOM> lower;
  for (std::size_t i = 0; i < key.size(); ++i) lower[i] = to_lower(key[i]);
  return find(std::string_view(lower.data(), key.size()));
}

// The reader's key and value; a key of an upload column in any case is
// that column's.
void read_line(const asterisk_line& read, section_line& line) {
  line.inherited = read.inherited();
  line.text = read.text();
  line.file = read.file();
  line.line_number = read.line_number();
  line.is_setting = read.is_setting();
  if (!line.is_setting) return;
  line.key = read.key();
  line.value = read.value();
  const int field = column_of_key(line.key);
  if (field >= 0) {
    line.column = field;
    line.key = column_key(UPLOAD_COLUMNS[field]);
    if (const auto written = value_as_the_tool_wrote(line.text, field, line.value))
      line.value = *written;
  }
}

}  // namespace

bool is_number(std::string_view name) {
  // The loop would accept an empty name.
  if (name.empty()) return false;
  for (char c : name) {
    if (!is_digit(c)) return false;
  }
  return true;
}

namespace {

std::string not_an_extension(const asterisk_section& section) {
  if (section.in_block_comment) return message_text(REASON_IN_BLOCK_COMMENT);
  if (section.is_template) return message_text(REASON_TEMPLATE);
  if (!section.missing_base.empty()) {
    return message_text(REASON_MISSING_BASE, section.missing_base);
  }
  return "";
}

void read_lines_into(const std::vector<asterisk_line>& lines, std::vector<section_line>& read) {
  read.clear();
  read.reserve(lines.size());
  for (const asterisk_line& line : lines) {
    if (trimmed(line.text()).empty()) continue;
    read_line(line, read.emplace_back());
  }
}

std::vector<section_line> read_lines(const std::vector<asterisk_line>& lines) {
  std::vector<section_line> read;
  read_lines_into(lines, read);
  return read;
}

// users.conf's [general] holds every user's defaults: no section of its own.
bool is_users_general(const asterisk_section& section, bool through_users_conf) {
  return through_users_conf && section.name == "general" && !section.in_block_comment;
}

}  // namespace

configured_sections configured_sections_of(const config_index& model) {
  configured_sections read;
  read.read_from = model.read_from();
  read.sections.reserve(model.config().sections.size());
  visit_configured_sections(
      model, [&read](const configured_section& section) { read.sections.push_back(section); });
  read.general = general_lines_of(model);
  return read;
}

void visit_configured_sections(const config_index& model,
                               const std::function<void(const configured_section&)>& visit) {
  const bool through_users_conf = model.through_users_conf();
  configured_section read;
  for (const asterisk_section& section : model.config().sections) {
    if (is_users_general(section, through_users_conf)) continue;
    read.name = section.name;
    read.not_an_extension = not_an_extension(section);
    read_lines_into(section.lines, read.lines);
    visit(read);
  }
}

std::vector<section_line> general_lines_of(const config_index& model) {
  if (!model.through_users_conf()) return {};
  return read_lines(model.config().general);
}

}  // namespace bulk_users
