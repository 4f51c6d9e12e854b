// The text of a section, in both forms.
#pragma once

#include <string>

#include "config_output/extension_record.h"
#include "pbx_state/settings_template.h"

namespace bulk_users {

/// The section text of the full form, leading empty lines included.
std::string format_full_section(const extension_record& record);
void format_full_section(const extension_record& record, std::string& out);

/// The section text of the template form, leading empty lines included.
std::string format_template_section(const extension_record& record, const settings_template& tpl);
void format_template_section(const extension_record& record, const settings_template& tpl,
                             std::string& out);

}  // namespace bulk_users
