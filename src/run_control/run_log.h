// The run log, whose last line the web administration shows.
#pragma once

#include <optional>
#include <string>

#include "common/fd_stream.h"

namespace bulk_users {

/// Opens the run log at the absolute `path` for appending, making its
/// directory (mode 0755) and the file (mode 0644) where missing. The web
/// account may write the log's directory, so the path is never followed
/// through a link it could have made, and the file must be one whose only
/// name is the log's: root never writes another file through it. Requests
/// that start together make the directory, the log and its mark one at a
/// time, under the start lock of `lock_file`, so each finds a complete,
/// marked log. nullopt where it cannot be opened so.
std::optional<fd_streambuf> open_run_log(const std::string& path, const std::string& lock_file);

/// True when open_run_log could open `path`, tested without making or
/// writing anything.
bool run_log_could_be_opened(const std::string& path);

}  // namespace bulk_users
