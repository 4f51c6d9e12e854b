// What both extension sources work with.
#pragma once

#include <ostream>
#include <string_view>

#include "config_output/section_writer.h"
#include "pbx_state/existing_numbers.h"

namespace bulk_users {

/// completed: all input handled, the run report follows; stopped: the
/// whole input was refused and its message written.
enum class mode_outcome { completed, stopped };

struct mode_context {
  existing_numbers& numbers;  ///< numbers in use; each section appended adds its own
  extension_sink& writer;
  std::ostream& log;  ///< the run log
  std::ostream& out;  ///< standard output
};

/// Adds a record's extension and, once its section is in the file, counts
/// its number as in use.
inline void add_extension(const extension_record& record, section_form form, mode_context& ctx) {
  if (ctx.writer.append_extension_section(record, form) == 0) ctx.numbers.add(record[FIELD_NUMBER]);
}

}  // namespace bulk_users
