// The text of a section, in both forms.
#pragma once

#include <string>

#include "config_output/extension_record.h"
#include "config_output/extension_sink.h"
#include "pbx_state/settings_template.h"

namespace bulk_users {

/// The section text of the full form, leading empty lines included.
std::string format_full_section(const extension_record& record);
void format_full_section(const extension_record& record, std::string& out);

/// The section text of the template form, leading empty lines included.
std::string format_template_section(const extension_record& record, const settings_template& tpl);
void format_template_section(const extension_record& record, const settings_template& tpl,
                             std::string& out);

/// The line of a record's column as the full form writes it, LF included.
std::string column_line(const extension_record& record, int field);

/// True where the section of `record` in `form` would be a manager login
/// (a true hasmanager); with `updates`, as a replace through a header
/// changes a configured section: only where the record names a true one.
bool section_logs_in(const extension_record& record, section_form form,
                     const settings_template& tpl, bool updates);

/// The section of a record in `form`: the full form, or for a record whose
/// upload header leaves fields out, those fields as a range's section has
/// them (the settings line where the settings have the key) or not at all,
/// so that Asterisk applies users.conf's [general]; the template form.
void format_section(const extension_record& record, section_form form, const settings_template& tpl,
                    std::string& out);
std::string format_section(const extension_record& record, section_form form,
                           const settings_template& tpl);

}  // namespace bulk_users
