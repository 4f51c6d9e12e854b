// Shell patterns of #include lines, matched by walking only trusted
// directories.
#pragma once

#include <string>
#include <vector>

namespace bulk_users {

/// The names the shell pattern `pattern` (an absolute path; "*", "?",
/// "[...]" and "{a,b}" as glob(3) with GLOB_BRACE reads them) matches,
/// each brace's alternatives in turn and sorted within one; a name with a
/// leading "." only where the pattern spells it. Directories are walked as
/// look_up_directory walks them, so a link another account made leads
/// nowhere. A pattern without a wildcard is its one name, whether or not
/// it exists.
std::vector<std::string> match_trusted_names(const std::string& pattern);

}  // namespace bulk_users
