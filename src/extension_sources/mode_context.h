// What both extension sources work with.
#pragma once

#include <ostream>
#include <string_view>

#include "config_output/section_writer.h"
#include "extension_sources/random_password.h"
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
  random_pool& random;
};


}  // namespace bulk_users
