// What both extension sources work with.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "common/file_layer.h"
#include "common/refusal.h"
#include "common/text.h"
#include "config_output/section_writer.h"
#include "pbx_state/existing_numbers.h"

namespace bulk_users {

/// completed: all input handled, the run report follows; stopped: the
/// whole input was refused and its message written.
enum class mode_outcome { completed, stopped };

/// Draws a fresh secret into its argument; 0, or -1 after writing why.
using secret_source = std::function<int(std::string& secret)>;

struct mode_context {
  existing_numbers& numbers;  ///< numbers in use; each section appended adds its own
  extension_sink& writer;
  std::ostream& log;  ///< the run log
  std::ostream& out;  ///< standard output
  /// Where set, a record whose secret Asterisk would read as empty gets a
  /// drawn one first: such a secret would let anyone register.
  const secret_source* draw_secret = nullptr;
  /// Standard error, where a person at a terminal reads it; else null.
  std::ostream* terminal = nullptr;
  refusal_list refused = {};  ///< lines or numbers refused, each named in the run log
};

/// Adds a record's extension and, once its section is in the file, counts
/// its number as in use; in a replace, a configured number's section is
/// rewritten instead. A secret that cannot be drawn adds nothing.
inline void add_extension(const extension_record& record, section_form form, mode_context& ctx) {
  const extension_record* adding = &record;
  extension_record with_secret;
  if (ctx.draw_secret != nullptr && reads_as_empty(record[FIELD_SECRET])) {
    with_secret = record;
    if ((*ctx.draw_secret)(with_secret[FIELD_SECRET]) != 0) return;
    adding = &with_secret;
  }
  if (ctx.writer.replaces(record[FIELD_NUMBER])) {
    best_effort(ctx.writer.replace_extension_section(*adding, form));  // it says why it failed
    return;
  }
  if (ctx.writer.append_extension_section(*adding, form) == 0)
    ctx.numbers.add(record[FIELD_NUMBER]);
}

/// Whether a record of `number` is refused as configured: in a replace, a
/// configured section not yet rewritten takes it.
inline bool is_taken(const std::string& number, const mode_context& ctx) {
  return ctx.numbers.find_existing_number(number) && !ctx.writer.replaces(number);
}

}  // namespace bulk_users
