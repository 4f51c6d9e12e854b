// The modes of a request, each in a file of its own, each run in the one
// request frame; with `r.foresee` each is its own check. Each returns the
// request's exit status.
#pragma once

#include <cstddef>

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

/// A mode as a row: the words it takes after the program name (at least,
/// at most), its usage line, the view its run and its check read, and its
/// work in the frame.
struct mode_row {
  std::size_t least_words;
  std::size_t most_words;
  message<1> usage;
  view_use run;
  view_use check;
  mode_result (*body)(const request& r, request_frame& frame);
};

/// Runs `mode` for `r`: its usage line where the words do not fit, else
/// its work in a frame of its run's view (or its check's).
[[nodiscard]] int run_mode(const request& r, const mode_row& mode);

/// Writes the usage line of an option, with the program name.
void write_usage_line(const request& r, const message<1>& usage);

}  // namespace bulk_users
