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

/// in_place: the converter rewrites the upload, as a run does; private_copy:
/// it writes a converted copy that is read and removed, as a check does.
enum class conversion { in_place, private_copy };

/// Imports `upload_dir` + `name`, after its line ends were converted by the
/// program at the absolute path `converter`.
mode_outcome import_upload_file(const std::string& name, const std::string& upload_dir,
                                const std::string& converter, conversion how, mode_context& ctx);

}  // namespace bulk_users
