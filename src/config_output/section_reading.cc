// A section is read as the tool writes it where it can be, and as Asterisk
// reads it otherwise, since settings lines are stored as the site wrote
// them.
#include "config_output/section_reading.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_layer.h"
#include "common/messages.h"
#include "common/text.h"
#include "config_output/upload_columns.h"
#include "pbx_state/asterisk_config.h"

namespace bulk_users {
namespace {

// "\;" is a literal ";"; with `to_comment`, a ";" that is not escaped ends
// the value, as it does for Asterisk.
std::string unescaped(std::string_view value, bool to_comment) {
  // The escape is tested first, so an escaped ";" does not end the value: with `to_comment`,
  // "a\;b;c" gives "a;b". A backslash before any other character, or at the end, is copied.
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

// Tries the tool's own spelling of each column first and keeps that value whole, spaces and ";"
// included. Any other line is split at its first "=", trimmed and cut at a comment: "secret=a;b"
// gives "a", while "secret = a;b" gives "a;b".
section_line read_line(std::string_view text, bool inherited) {
  section_line line;
  line.inherited = inherited;
  line.text = std::string(text);
  for (int field = 0; field < EXTENSION_FIELDS; ++field) {
    const upload_column& column = UPLOAD_COLUMNS[field];
    // The dial rule is matched on the bare key, so the value keeps whatever prefix the context
    // has: "DLPN_office", not "office".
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
  // Without "=" the line keeps its text but has no key, and its column stays -1.
  if (equals == std::string_view::npos) return line;
  line.is_setting = true;
  line.key = std::string(trimmed(text.substr(0, equals)));
  line.value = std::string(trimmed(unescaped(text.substr(equals + 1), true)));
  for (int field = 0; field < EXTENSION_FIELDS; ++field) {
    const std::string_view name = column_key(UPLOAD_COLUMNS[field]);
    // Sizes are compared first, since the comparison covers just the name's length and would take
    // a longer key for a match. "TYPE" then gets the table's spelling, "type".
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

bool is_number(std::string_view name) {
  // The loop would accept an empty name.
  if (name.empty()) return false;
  for (char c : name) {
    if (!is_digit(c)) return false;
  }
  return true;
}

namespace {

// The first reason that applies is the one given, so a template inside a block comment is reported
// as commented out.
std::string not_an_extension(const asterisk_section& section) {
  if (section.in_block_comment) return std::string(REASON_IN_BLOCK_COMMENT);
  if (section.is_template) return std::string(REASON_TEMPLATE);
  if (!section.missing_base.empty()) {
    return concat(REASON_MISSING_BASE_BEFORE, section.missing_base, REASON_MISSING_BASE_AFTER);
  }
  return "";
}

std::vector<section_line> read_lines(const std::vector<asterisk_line>& lines) {
  std::vector<section_line> read;
  for (const asterisk_line& line : lines) {
    if (trimmed(line.text).empty()) continue;
    read.push_back(read_line(line.text, line.inherited));
    read.back().file = line.file;
    read.back().line_number = line.line_number;
  }
  return read;
}

}  // namespace

configured_sections configured_sections_of(const config_index& model) {
  configured_sections read;
  read.read_from = model.read_from();
  const bool through_users_conf = model.through_users_conf();
  for (const asterisk_section& section : model.config().sections) {
    // With users.conf, [general] holds defaults and goes to `general` below. One in a block
    // comment stays listed, with its reason.
    if (through_users_conf && section.name == "general" && !section.in_block_comment) continue;
    read.sections.push_back({section.name, not_an_extension(section), read_lines(section.lines)});
  }
  if (through_users_conf) read.general = read_lines(model.config().general);
  return read;
}

}  // namespace bulk_users
