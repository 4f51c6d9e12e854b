// Upload import: one full-form section per good line of an uploaded file.
#pragma once

#include <string>

#include "common/requester.h"
#include "extension_sources/mode_context.h"

namespace bulk_users {

/// Longest upload file name that the tool accepts.
inline constexpr std::size_t MAX_UPLOAD_NAME = 236;

/// True for a plain file name: not empty, "." or "..", no "/", at most
/// MAX_UPLOAD_NAME characters.
bool is_plain_upload_name(const std::string& name);

/// Where uploads lie and how they are read.
struct upload_location {
  const std::string& dir;        ///< the upload directory, with its "/"
  const std::string& converter;  ///< the line-end converter, by absolute path
  const requester& who;          ///< whose rights open the upload
  const std::string& encoding;   ///< the code page the upload is read in; "" to tell
};

/// Imports `name` in `where.dir` from a private copy whose line ends the
/// converter converted; the upload itself is left as it is. An upload the
/// requester cannot read, or larger than MAX_UPLOAD_BYTES, is refused.
mode_outcome import_upload_file(const std::string& name, const upload_location& where,
                                mode_context& ctx);

}  // namespace bulk_users
