// One extension about to be added: 33 text fields in upload column order.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace bulk_users {

/// Number of fields of a record, and of columns of an upload line.
inline constexpr int EXTENSION_FIELDS = 33;

/// Field numbers that the sources and the section writer address by name.
enum extension_field : int {
  FIELD_NUMBER = 0,
  FIELD_MAILBOX = 2,
  FIELD_DIAL_RULE = 8,
  FIELD_SECRET = 10,
  FIELD_SRTPCAPABLE = 26,
  FIELD_ALLOW = 28,
  FIELD_DENY = 29,
  FIELD_PERMIT = 30,
  FIELD_CALLGROUP = 31,
  FIELD_PICKUPGROUP = 32,
};

/// The name of each upload column, in order: the configuration key it
/// feeds, or what it is where it feeds none.
inline constexpr std::string_view EXTENSION_FIELD_NAMES[EXTENSION_FIELDS] = {
    "extension",  "transfer",   "mailbox",     "type",     "qualify",     "hasdirectory",
    "call-limit", "host",       "dialrule",    "fullname", "secret",      "hasvoicemail",
    "vmsecret",   "email",      "delete",      "hassip",   "hasiax",      "dahdichan",
    "hasmanager", "nat",        "dtmfmode",    "hasagent", "callwaiting", "videosupport",
    "transport",  "encryption", "srtpcapable", "disallow", "allow",       "deny",
    "permit",     "callgroup",  "pickupgroup",
};

/// The comment line that names the 33 columns, as an upload file may begin.
inline std::string upload_header_line() {
  std::string line = "#";
  for (int k = 0; k < EXTENSION_FIELDS; ++k) {
    if (k > 0) line += ',';
    line += EXTENSION_FIELD_NAMES[k];
  }
  return line + "\n";
}

/// The 33 fields; the sources keep each within FIELD_WIDTH characters.
struct extension_record {
  std::array<std::string, EXTENSION_FIELDS> fields;

  std::string& operator[](int k) { return fields[static_cast<std::size_t>(k)]; }
  const std::string& operator[](int k) const { return fields[static_cast<std::size_t>(k)]; }

  /// Empties every field at once.
  void clear() {
    for (auto& field : fields) field.clear();
  }
};

}  // namespace bulk_users
