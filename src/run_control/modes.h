// The modes of a request, each in a file of its own, each run in the one
// request frame; with `r.foresee` each is its own check. Each returns the
// request's exit status.
#pragma once

#include "extension_sources/upload_import.h"
#include "run_control/request_frame.h"

namespace bulk_users {

/// An upload or a number range, appended (the words' count chooses).
[[nodiscard]] int add_request(const request& r);
/// Cuts off what the last request appended.
[[nodiscard]] int undo_request(const request& r);
/// Removes the sections of numbers and ranges.
[[nodiscard]] int remove_request(const request& r);
/// An upload, rewriting the sections already configured.
[[nodiscard]] int replace_request(const request& r);
/// The configured extensions as an upload file, or as PJSIP wizard sections.
[[nodiscard]] int export_request(const request& r);
[[nodiscard]] int export_pjsip_request(const request& r);

/// Where the request's upload is and how it is read.
upload_location upload_location_of(const request& r);

/// Writes the usage line of an option (`after` follows the program name).
void write_usage_line(const request& r, std::string_view after);

}  // namespace bulk_users
