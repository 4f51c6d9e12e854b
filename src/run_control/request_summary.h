// A request's summary for a program that drives the tool: what it changed
// or would change, what it refused and why, as one JSON object.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/refusal.h"

namespace bulk_users {

/// What a request changed or would change, and what it refused.
struct request_changes {
  std::vector<std::string> added;
  std::vector<std::string> removed;
  std::vector<std::string> replaced;
  std::vector<std::string> unchanged;
  refusal_list refused;
  /// The request ended 255 only because it had nothing to do: every number
  /// was refused or none was left to change.
  bool nothing_to_do = false;
};

struct request_summary : request_changes {
  std::string log;  ///< the lines of the request's run log (a check's: what it printed)
  /// The configuration before and after the request (a check's: as it
  /// would be), once the request got that far.
  std::string before;
  std::string after;
  bool changed = false;  ///< the configuration changed (a check's: would change)
};

/// Writes `summary` of a request that ended with `status` as one JSON
/// object on a line of its own; `output` is what the request printed on
/// standard output besides. Every secret in the configuration is masked.
void write_summary(const request_summary& summary, int status, std::string_view output,
                   std::ostream& out);

/// Appends `text` as a JSON string: bytes that are not UTF-8 become U+FFFD.
void append_json_string(std::string_view text, std::string& out);

}  // namespace bulk_users
