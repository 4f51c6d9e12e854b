// Writing the configured extensions back out as an upload file.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>

namespace bulk_users {

/// Writes the upload header line, then one 33-field upload line for each
/// numbered section of `users_config_file` (read up to `read_limit` when
/// that is not -1), in file order; names each section that an upload line
/// cannot express on `err`. Returns EXIT_SUCCEEDED when every numbered
/// section was exported, EXIT_NOT_ALL_EXPORTED when one was not, EXIT_FAILED
/// after writing why the file cannot be read. A missing file has no sections.
int export_extensions(const std::string& users_config_file, off_t read_limit, std::ostream& out,
                      std::ostream& err);

}  // namespace bulk_users
