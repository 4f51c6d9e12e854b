// Writing the configured extensions back out as an upload file.
#pragma once

#include <ostream>
#include <string>

namespace bulk_users {

/// Writes the upload header line, then one 33-field upload line for each
/// numbered section of `users_config_file`, in file order; names each
/// section that an upload line cannot express on `err`. Returns 0 when
/// every numbered section was exported, 1 when one was not, -1 after
/// writing why the file cannot be read. A missing file has no sections.
int export_extensions(const std::string& users_config_file, std::ostream& out, std::ostream& err);

}  // namespace bulk_users
