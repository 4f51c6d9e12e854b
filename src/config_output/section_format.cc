// The text of the sections appended to USERS_CONFIG_FILE, which Asterisk
// reads: every value is written so that it can neither end early nor open
// a comment that hides later lines.
#include "config_output/section_format.h"

#include <algorithm>
#include <optional>

#include "common/text.h"
#include "config_output/upload_columns.h"
#include "pbx_state/asterisk_config.h"

namespace bulk_users {
namespace {

// Two LFs: where the text before ends without one, the first ends that line, so the header still
// starts a line of its own. replace_extension_section drops everything before the first "[", so
// nothing here may contain one.
constexpr std::string_view SECTION_START = "\n\n";

void append_value(std::string& out, std::string_view value) {
  // Asterisk ends a value at ";" (a comment); "\;" is its escape for a
  // literal semicolon, so a value can neither be cut nor hide later lines.
  for (std::size_t semicolon; (semicolon = value.find(';')) != std::string_view::npos;) {
    // Each pass copies the part before a semicolon, writes the escape and steps past it: "a;b"
    // puts out "a\;" and leaves "b" for the append after the loop. A value with no semicolon skips
    // the loop and is copied whole.
    out.append(value.substr(0, semicolon)).append("\\;");
    value.remove_prefix(semicolon + 1);
  }
  out.append(value);
}

void append_list(std::string& out, std::string_view value) {
  // Upload columns are comma-separated, so list items arrive split by ";".
  const std::size_t start = out.size();
  out.append(value);
  // Starts at the old end of the buffer, because earlier lines may hold "\;" escapes whose
  // semicolons must stay. A cell "ulaw;alaw" comes out as "ulaw,alaw"; no semicolon is left in it,
  // so a list needs no escaping.
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), ';', ',');
}

void append_line(std::string& out, std::string_view before, std::string_view value) {
  out += before;
  append_value(out, value);
  out += '\n';
}

void append_header(std::string& out, std::string_view number) {
  out += '[';
  append_value(out, number);
  out += "]\n";
}

// Writes one whole line, LF included, from the column's entry in UPLOAD_COLUMNS, so `field` must
// be a valid index of that table.
void append_column_line(std::string& out, int field, const std::string& value) {
  const upload_column& column = UPLOAD_COLUMNS[field];
  out += column.line_before;
  if (value.empty()) {
    // Table text, written as it stands without escaping. Only a cell of no bytes gets it: one that
    // holds just blanks goes through the branches below.
    out += column.when_empty;
  } else if (column.rule == value_rule::list) {
    append_list(out, value);
  } else {
    append_value(out, value);
  }
  out += '\n';
}

// Takes the place of a whole settings line, so it carries its own LF. The paths that write the
// record's cell get the same "no" from value_of instead.
constexpr std::string_view NO_MANAGER_LOGIN_LINE = "hasmanager = no\n";

// A field's value as the section writes it.
const std::string& value_of(const extension_record& record, int field) {
  // Static because the function returns a reference: a local string would be gone by the time the
  // caller reads it.
  static const std::string no = "no";
  return field == FIELD_HASMANAGER && record.no_manager_login ? no : record[field];
}

// The value of a settings line, "key = value" as the template stores it.
std::string_view setting_value(const std::string& line) {
  const std::size_t equals = line.find('=');
  // Cuts at the first "=", so "key = a=b" gives "a=b", and a line without one gives an empty
  // value. The result is a view into `line` and must be used while that string lives.
  return equals == std::string::npos ? std::string_view()
                                     : trimmed(std::string_view(line).substr(equals + 1));
}

// One line of a template section: a record field behind fixed text, a
// fixed line, or the settings line of a key.
struct template_line {
  // Decides which members count: `field` is read only for a field line and `key` only for a
  // setting line, so their defaults elsewhere mean nothing.
  enum class source { field, fixed, setting } from;
  std::string_view text;  // before the field, or the fixed line
  int field = 0;
  setting_key key = setting_key::transfer;
};

// `before` must not end in an LF: append_line adds it after the value.
constexpr template_line field_line(std::string_view before, int field) {
  return {template_line::source::field, before, field, setting_key::transfer};
}
// `line` must end in its own LF, as format_template_section appends it unchanged.
constexpr template_line fixed_line(std::string_view line) {
  return {template_line::source::fixed, line, 0, setting_key::transfer};
}
constexpr template_line setting_line(setting_key key) {
  return {template_line::source::setting, "", 0, key};
}

// Lines 3 to 33 of a template section, in file order.
constexpr template_line TEMPLATE_LINES[] = {
    field_line("cid_number = ", FIELD_NUMBER),
    setting_line(setting_key::transfer),
    field_line("mailbox = ", FIELD_MAILBOX),
    setting_line(setting_key::type),
    fixed_line("qualify = yes\n"),
    setting_line(setting_key::hasdirectory),
    setting_line(setting_key::call_limit),
    setting_line(setting_key::host),
    fixed_line("callgroup  = 1\n"),
    fixed_line("pickupgroup  = 1\n"),
    field_line(UPLOAD_COLUMNS[FIELD_DIAL_RULE].line_before, FIELD_DIAL_RULE),
    field_line("fullname = ", FIELD_NUMBER),
    field_line("secret = ", FIELD_SECRET),
    setting_line(setting_key::hasvoicemail),
    setting_line(setting_key::vmsecret),
    fixed_line("email = \n"),
    setting_line(setting_key::delete_),
    setting_line(setting_key::hassip),
    setting_line(setting_key::hasiax),
    fixed_line("dahdichan = \n"),
    setting_line(setting_key::hasmanager),
    setting_line(setting_key::nat),
    setting_line(setting_key::dtmfmode),
    setting_line(setting_key::hasagent),
    setting_line(setting_key::callwaiting),
    setting_line(setting_key::videosupport),
    setting_line(setting_key::transport),
    setting_line(setting_key::encryption),
    setting_line(setting_key::srtpcapable),
    setting_line(setting_key::disallow),
    setting_line(setting_key::allow),
};

}  // namespace

void format_full_section(const extension_record& record, std::string& out) {
  // Replaces what the buffer held instead of adding to it, so a caller such as section_writer can
  // pass the same string for section after section.
  out.assign(SECTION_START);
  append_header(out, record[FIELD_NUMBER]);
  for (const int field : FULL_LINE_ORDER) append_column_line(out, field, value_of(record, field));
  // Permit depends on deny: a permit without a deny is dropped, while a deny with an empty permit
  // still writes a permit line with no value. updated_section keeps the same condition for lines
  // it adds.
  if (!record[FIELD_DENY].empty()) {
    append_line(out, UPLOAD_COLUMNS[FIELD_DENY].line_before, record[FIELD_DENY]);
    append_line(out, UPLOAD_COLUMNS[FIELD_PERMIT].line_before, record[FIELD_PERMIT]);
  }
}

std::string format_full_section(const extension_record& record) {
  std::string out;
  format_full_section(record, out);
  return out;
}

void format_template_section(const extension_record& record, const settings_template& tpl,
                             std::string& out) {
  out.assign(SECTION_START);
  append_header(out, record[FIELD_NUMBER]);
  for (const auto& line : TEMPLATE_LINES) {
    switch (line.from) {
      case template_line::source::field:
        // An empty field still gets its line, with nothing after the fixed text: when_empty
        // belongs to the full form and is not used here.
        append_line(out, line.text, record[line.field]);
        break;
      case template_line::source::fixed:
        out += line.text;
        break;
      case template_line::source::setting:
        // The record's flag wins over the settings, so a settings line that says yes cannot give
        // this record a manager login.
        if (line.key == setting_key::hasmanager && record.no_manager_login) {
          out += NO_MANAGER_LOGIN_LINE;
        } else {
          out += tpl.line(line.key);
        }
        break;
    }
  }
}

std::string format_template_section(const extension_record& record, const settings_template& tpl) {
  std::string out;
  format_template_section(record, tpl, out);
  return out;
}

namespace {

// The settings key of an upload column, where the settings have one.
std::optional<setting_key> setting_of(int field) {
  // A column missing from this switch gets no line at all when the header leaves it out, so a new
  // settings key that has a column needs a case here.
  switch (field) {
    case FIELD_TRANSFER:
      return setting_key::transfer;
    case FIELD_TYPE:
      return setting_key::type;
    case FIELD_CALL_LIMIT:
      return setting_key::call_limit;
    case FIELD_HOST:
      return setting_key::host;
    case FIELD_HASVOICEMAIL:
      return setting_key::hasvoicemail;
    case FIELD_DELETE:
      return setting_key::delete_;
    case FIELD_HASMANAGER:
      return setting_key::hasmanager;
    case FIELD_HASDIRECTORY:
      return setting_key::hasdirectory;
    case FIELD_VMSECRET:
      return setting_key::vmsecret;
    case FIELD_HASSIP:
      return setting_key::hassip;
    case FIELD_HASIAX:
      return setting_key::hasiax;
    case FIELD_NAT:
      return setting_key::nat;
    case FIELD_DTMFMODE:
      return setting_key::dtmfmode;
    case FIELD_HASAGENT:
      return setting_key::hasagent;
    case FIELD_VIDEOSUPPORT:
      return setting_key::videosupport;
    case FIELD_TRANSPORT:
      return setting_key::transport;
    case FIELD_ENCRYPTION:
      return setting_key::encryption;
    case FIELD_SRTPCAPABLE:
      return setting_key::srtpcapable;
    case FIELD_DISALLOW:
      return setting_key::disallow;
    case FIELD_ALLOW:
      return setting_key::allow;
    case FIELD_CALLWAITING:
      return setting_key::callwaiting;
    default:
      // FIELD_SECRET, FIELD_MAILBOX and FIELD_DIAL_RULE, among others, end here: there is no
      // settings line to stand in for them.
      return std::nullopt;
  }
}

// The full form, but for the fields the header left out.
void format_mapped_section(const extension_record& record, const settings_template& tpl,
                           std::string& out) {
  out.assign(SECTION_START);
  append_header(out, record[FIELD_NUMBER]);
  for (const int field : FULL_LINE_ORDER) {
    // What counts is whether the header names the column, not whether the cell has a value: a
    // named but empty cell is written with its when_empty text, not with the settings line.
    if (!record.leaves_out(field)) {
      append_column_line(out, field, value_of(record, field));
    } else if (field == FIELD_HASMANAGER && record.no_manager_login) {
      // Tested before the settings lookup, which would otherwise write the configured hasmanager
      // line despite the flag.
      out += NO_MANAGER_LOGIN_LINE;
    } else if (const auto key = setting_of(field)) {
      out += tpl.line(*key);
    }
  }
  // Both the header and the cell must supply a deny, or neither line is written: a header that
  // names only permit adds no address rule.
  if (!record.leaves_out(FIELD_DENY) && !record[FIELD_DENY].empty()) {
    append_line(out, UPLOAD_COLUMNS[FIELD_DENY].line_before, record[FIELD_DENY]);
    // A left-out permit gives a deny line alone, where the full form would write an empty permit
    // line after it.
    if (!record.leaves_out(FIELD_PERMIT)) {
      append_line(out, UPLOAD_COLUMNS[FIELD_PERMIT].line_before, record[FIELD_PERMIT]);
    }
  }
}

}  // namespace

std::string column_line(const extension_record& record, int field) {
  std::string line;
  // Goes through the full form's own steps, so a line that updated_section puts in matches that
  // form byte for byte, the forced "no" of no_manager_login included.
  append_column_line(line, field, value_of(record, field));
  return line;
}

bool section_logs_in(const extension_record& record, section_form form,
                     const settings_template& tpl, bool updates) {
  const std::string& cell = record[FIELD_HASMANAGER];
  // An update leaves unnamed columns as the section has them, so neither the settings nor `form`
  // has a say here.
  if (updates) return !record.leaves_out(FIELD_HASMANAGER) && reads_true(trimmed(cell));
  if (form == section_form::template_form || record.leaves_out(FIELD_HASMANAGER)) {
    // The template form never writes the record's hasmanager cell, so the settings decide even
    // where that cell says yes. For a left-out column they decide because format_mapped_section
    // falls back on the same line.
    return reads_true(setting_value(tpl.line(setting_key::hasmanager)));
  }
  return reads_true(trimmed(cell));
}

void format_section(const extension_record& record, section_form form, const settings_template& tpl,
                    std::string& out) {
  // Tested first, so the columns a header leaves out make no difference to the template form.
  if (form == section_form::template_form) {
    format_template_section(record, tpl, out);
  } else if (record.leaves_any_out()) {
    format_mapped_section(record, tpl, out);
  } else {
    format_full_section(record, out);
  }
}

std::string format_section(const extension_record& record, section_form form,
                           const settings_template& tpl) {
  std::string out;
  format_section(record, form, tpl, out);
  return out;
}

}  // namespace bulk_users
