// Upload import: one full-form section per good line of an uploaded file.
#pragma once

#include <string>

#include "extension_sources/mode_context.h"

namespace bulk_users {

/// Longest upload file name that the tool accepts.
inline constexpr std::size_t MAX_UPLOAD_NAME = 236;

/// True for a plain file name: not empty, "." or "..", no "/", at most
/// MAX_UPLOAD_NAME characters.
bool is_plain_upload_name(const std::string& name);

/// Imports `upload_dir` + `name` from a private copy whose line ends the
/// program at the absolute path `converter` converted; the upload itself is
/// left as it is.
mode_outcome import_upload_file(const std::string& name, const std::string& upload_dir,
                                const std::string& converter, mode_context& ctx);

}  // namespace bulk_users
