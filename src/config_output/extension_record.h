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
