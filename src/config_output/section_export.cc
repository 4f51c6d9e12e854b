// Only what imports again as the same section is exported: a section an
// upload line cannot express is named with its reason and left out.
#include "config_output/section_export.h"

#include <array>
#include <unordered_set>

#include "common/constants.h"
#include "common/messages.h"
#include "common/text.h"
#include "config_output/cell_forms.h"
#include "config_output/extension_values.h"
#include "config_output/section_reading.h"
#include "config_output/upload_columns.h"

namespace bulk_users {
namespace {

// A field as a spreadsheet would save it: quoted only where it holds a
// comma or a quote, or begins with one, so every export imports again as
// the same sections and one without these stays as it always was.
// A value a sheet would read as a formula or a number's sign gets one
// leading "'", which keeps it text there; the import takes it off again.
void write_field(const std::string& value, std::ostream& out) {
  if (!value.empty() && GUARDED_FIRST.find(value.front()) != std::string_view::npos) out << '\'';
  if (value.find_first_of(",\"") == std::string::npos) {
    out << value;
    return;
  }
  out << '"';
  for (char c : value) out << (c == '"' ? "\"\"" : std::string_view(&c, 1));
  out << '"';
}

// What a reason calls the section's name, as if it were a key.
constexpr std::string_view NAME_AS_A_KEY = "number";

// The fields of an upload line for one section, or why there is none.
class upload_line_of {
 public:
  upload_line_of(const configured_section& section, const std::unordered_set<std::string>& earlier)
      : name_(section.name) {
    for (const section_line& line : section.lines) {
      if (!reason_.empty()) return;
      add(line);
    }
    if (reason_.empty()) check_whole_section(earlier);
  }

  const std::string& reason() const { return reason_; }

  void write(std::ostream& out) {
    fields_[FIELD_NUMBER] = name_;
    for (int k = 0; k < EXTENSION_FIELDS; ++k) {
      if (k > 0) out << ',';
      write_field(fields_[static_cast<std::size_t>(k)], out);
    }
    out << '\n';
  }

 private:
  void refuse(std::string reason) { reason_ = std::move(reason); }

  void add(const section_line& line) {
    if (line.column < 0) return refuse(message_text(REASON_UNKNOWN_KEY, line.text));
    const upload_column& column = UPLOAD_COLUMNS[line.column];
    const std::string_view key = line.key;
    // A section's own line wins over its templates', as it does for Asterisk.
    if (!line.inherited && !own_.insert(key).second) {
      return refuse(message_text(REASON_KEY_TWICE, key));
    }
    seen_.insert(key);
    std::string value(line.value);
    if (line.column == FIELD_DIAL_RULE) {
      if (value.compare(0, DIAL_RULE_PREFIX.size(), DIAL_RULE_PREFIX) != 0) {
        return refuse(message_text(REASON_CONTEXT_PREFIX, DIAL_RULE_PREFIX));
      }
      value.erase(0, DIAL_RULE_PREFIX.size());
    }
    if (column.rule == value_rule::list) {
      if (value.find(';') != std::string::npos)
        return refuse(message_text(REASON_HOLDS_SEMICOLON, key));
      for (char& c : value) {
        if (c == ',') c = ';';
      }
    }
    if (value.size() > FIELD_WIDTH) {
      return refuse(message_text(REASON_TOO_LONG, key, FIELD_WIDTH));
    }
    // The import would take its "'" off: no cell can hold such a value.
    if (has_guard_quote(value)) return refuse(message_text(REASON_GUARD_QUOTE, key));
    // Nor one the import refuses as no form Asterisk reads as it shows.
    const cell_form form = form_of_field(line.column);
    if (holds_control_character(value) || !reads_as_shown(form, as_written(line.column, value))) {
      return refuse(message_text(REASON_NOT_IN_FORM, key, form_text(form)));
    }
    fields_[static_cast<std::size_t>(line.column)] = value;
  }

  void check_whole_section(const std::unordered_set<std::string>& earlier) {
    if (name_.size() > FIELD_WIDTH)
      return refuse(message_text(REASON_TOO_LONG, NAME_AS_A_KEY, FIELD_WIDTH));
    if (earlier.count(name_) != 0) return refuse(message_text(REASON_REPEATED_NUMBER));
    if (!seen_.count("cid_number")) return refuse(message_text(REASON_NO_CID_NUMBER));
    if (fields_[FIELD_NUMBER] != name_) return refuse(message_text(REASON_CID_NUMBER));
    if (!seen_.count("context")) return refuse(message_text(REASON_NO_CONTEXT));
    if (seen_.count("permit") && fields_[FIELD_DENY].empty()) {
      return refuse(message_text(REASON_PERMIT_WITHOUT_DENY));
    }
  }

  std::string name_;
  std::array<std::string, EXTENSION_FIELDS> fields_;
  std::unordered_set<std::string_view> seen_;  // views into the model's lines
  std::unordered_set<std::string_view> own_;   // keys of the section's own lines
  std::string reason_;
};

}  // namespace

int export_extensions(const config_index& model, std::ostream& out, std::ostream& err) {
  const configured_sections read = configured_sections_of(model);
  out << upload_header_line();
  int status = EXIT_SUCCEEDED;
  std::unordered_set<std::string> exported;
  for (const configured_section& section : read.sections) {
    if (!is_number(section.name)) {
      write_not_exported(section.name, REASON_NOT_A_NUMBER, err);
      continue;
    }
    if (!section.not_an_extension.empty()) {
      write_not_exported(section.name, section.not_an_extension, err);
      status = EXIT_NOT_ALL_EXPORTED;
      continue;
    }
    upload_line_of line(section, exported);
    if (!line.reason().empty()) {
      write_not_exported(section.name, line.reason(), err);
      status = EXIT_NOT_ALL_EXPORTED;
      continue;
    }
    exported.insert(section.name);
    line.write(out);
  }
  return status;
}

}  // namespace bulk_users
