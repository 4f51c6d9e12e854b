// Writing the configured extensions back out as an upload file.
#pragma once

#include <ostream>
#include <string>

#include "config_output/section_reading.h"

namespace bulk_users {

/// Writes the upload header line, then one 33-field upload line for each
/// numbered extension Asterisk reads in `model`, in its order, with the
/// values it uses (a template's included); names each section that an
/// upload line cannot express, a template and a section in a block comment
/// on `err`. Returns EXIT_SUCCEEDED when every numbered section was
/// exported, EXIT_NOT_ALL_EXPORTED when one was not. A missing file has
/// no sections.
[[nodiscard]] int export_extensions(const config_index& model, std::ostream& out,
                                    std::ostream& err);

}  // namespace bulk_users
