// A section is read as the tool writes it where it can be, and as Asterisk
// reads it otherwise, since settings lines are stored as the site wrote
// them.
#include "config_output/section_reading.h"

#include <fcntl.h>
#include <strings.h>

#include <cerrno>
#include <optional>

#include "common/file_io.h"
#include "common/messages.h"
#include "common/text.h"
#include "config_output/upload_columns.h"
#include "pbx_state/existing_numbers.h"

namespace bulk_users {
namespace {

// "\;" is a literal ";"; with `to_comment`, a ";" that is not escaped ends
// the value, as it does for Asterisk.
std::string unescaped(std::string_view value, bool to_comment) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
      text += ';';
      ++i;
    } else if (value[i] == ';' && to_comment) {
      break;
    } else {
      text += value[i];
    }
  }
  return text;
}

section_line read_line(std::string_view text) {
  section_line line;
  line.text = std::string(text);
  for (int field = 0; field < EXTENSION_FIELDS; ++field) {
    const upload_column& column = UPLOAD_COLUMNS[field];
    const std::string_view exact =
        field == FIELD_DIAL_RULE ? std::string_view("context = ") : column.line_before;
    if (text.substr(0, exact.size()) == exact) {
      line.is_setting = true;
      line.column = field;
      line.key = std::string(column_key(column));
      line.value = unescaped(text.substr(exact.size()), false);
      return line;
    }
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return line;
  line.is_setting = true;
  line.key = std::string(trimmed(text.substr(0, equals)));
  line.value = std::string(trimmed(unescaped(text.substr(equals + 1), true)));
  for (int field = 0; field < EXTENSION_FIELDS; ++field) {
    const std::string_view name = column_key(UPLOAD_COLUMNS[field]);
    if (line.key.size() == name.size() &&
        ::strncasecmp(line.key.data(), name.data(), name.size()) == 0) {
      line.column = field;
      line.key = std::string(name);
      break;
    }
  }
  return line;
}

}  // namespace

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) < 33) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 33) text.remove_suffix(1);
  return text;
}

bool is_number(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!is_digit(c)) return false;
  }
  return true;
}

bool open_configuration(const std::string& users_config_file, unique_fd& fd, std::ostream& err) {
  fd = open_file(users_config_file, O_RDONLY);
  if (fd.valid() || errno == ENOENT) return true;
  err << CANNOT_OPEN_BEFORE << users_config_file << CANNOT_OPEN_OR_WRITE_AFTER;
  return false;
}

int read_configured_sections(int fd, off_t read_limit,
                             const std::function<void(const configured_section&)>& on_section) {
  std::optional<configured_section> section;
  const int read = for_each_line(fd, read_limit, [&](std::string_view text) {
    // As Asterisk reads a line: its text ends at a NUL, and a CR before the
    // line end is no part of a value.
    text = text.substr(0, text.find('\0'));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (const auto name = section_name(text)) {
      if (section) on_section(*section);
      section = configured_section{std::string(*name), {}};
    } else if (section && !trimmed(text).empty() && trimmed(text)[0] != ';') {
      section->lines.push_back(read_line(text));
    }
  });
  if (read != 0) return -1;
  if (section) on_section(*section);
  return 0;
}

}  // namespace bulk_users
