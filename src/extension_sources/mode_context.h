// What both extension sources work with.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_layer.h"
#include "common/messages.h"
#include "common/refusal.h"
#include "common/text.h"
#include "config_output/extension_values.h"
#include "config_output/section_format.h"
#include "config_output/section_writer.h"
#include "pbx_state/existing_numbers.h"

namespace bulk_users {

/// completed: all input handled, the run report follows; stopped: the
/// whole input was refused and its message written.
enum class mode_outcome { completed, stopped };

/// Draws a fresh secret into its argument; 0, or -1 after writing why.
using secret_source = std::function<int(std::string& secret)>;

/// What a check puts where its run would draw a secret: the check foresees
/// that the section has one.
inline const secret_source FORESEEN_SECRET = [](std::string& secret) {
  secret = "drawn-secret";
  return 0;
};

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
  /// Where set, with `tpl`: a section that would be a manager login gets
  /// none unless users.conf's [general] or the section names its rights.
  configured_facts* facts = nullptr;
  const settings_template* tpl = nullptr;
  /// The numbers whose sections were written without a login for that.
  std::vector<std::string> no_manager_login = {};
};

/// True where the record's section needs a drawn secret: it names none, or
/// one Asterisk reads as empty, and is no configured section a replace
/// updates that keeps a secret of its own.
inline bool needs_drawn_secret(const extension_record& record, bool replacing, mode_context& ctx) {
  if (!record.leaves_out(FIELD_SECRET) && !reads_as_empty(record[FIELD_SECRET])) return false;
  return !(replacing && record.named_columns && ctx.facts != nullptr &&
           ctx.facts->has_secret(record[FIELD_NUMBER]));
}

/// Writes once for the request which sections got no manager login.
inline void write_no_manager_logins(const mode_context& ctx) {
  if (ctx.no_manager_login.empty()) return;
  std::string numbers;
  for (const std::string& number : ctx.no_manager_login) {
    numbers.append(numbers.empty() ? "" : ",").append(number);
  }
  write_message(ctx.log, NO_MANAGER_LOGIN, numbers);
}

/// Adds a record's extension and, once its section is in the file, counts
/// its number as in use; in a replace, a configured number's section is
/// rewritten instead. A secret that cannot be drawn adds nothing. No
/// section is written without a secret (where a source draws them), nor
/// as a manager login whose rights nobody named.
/// A record that cannot be written counts as refused, at its upload `line`
/// (0 for a range's number).
inline void add_extension(const extension_record& record, section_form form, mode_context& ctx,
                          long long line = 0) {
  const std::string& number = record[FIELD_NUMBER];
  const bool replacing = ctx.writer.replaces(number);
  extension_record adding = record;
  if (ctx.draw_secret != nullptr && needs_drawn_secret(record, replacing, ctx)) {
    if ((*ctx.draw_secret)(adding[FIELD_SECRET]) != 0) return;
    adding.left_out[FIELD_SECRET] = false;
  }
  adding.no_manager_login = ctx.facts != nullptr && ctx.tpl != nullptr &&
                            section_logs_in(adding, form, *ctx.tpl, replacing && record.named_columns) &&
                            !ctx.facts->names_manager_rights(number);
  // Either says why it failed.
  const bool written = replacing ? ctx.writer.replace_extension_section(adding, form) == 0
                                 : ctx.writer.append_extension_section(adding, form) == 0;
  if (!written) {
    ctx.refused.push_back({line, number, REFUSAL_CANNOT_WRITE});
    return;
  }
  if (adding.no_manager_login) ctx.no_manager_login.push_back(number);
  if (!replacing) ctx.numbers.add(number);
}

/// Whether a record of `number` is refused as configured: in a replace, a
/// configured section not yet rewritten takes it.
inline bool is_taken(const std::string& number, const mode_context& ctx) {
  return ctx.numbers.find_existing_number(number) && !ctx.writer.replaces(number);
}

}  // namespace bulk_users
