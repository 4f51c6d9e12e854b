// One extension about to be added: 33 text fields in upload column order.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace bulk_users {

/// Number of fields of a record, and of columns of an upload line.
inline constexpr int EXTENSION_FIELDS = 33;

/// The fields, by the configuration key each feeds, in upload column order.
enum extension_field : int {
  FIELD_NUMBER = 0,
  FIELD_TRANSFER = 1,
  FIELD_MAILBOX = 2,
  FIELD_TYPE = 3,
  FIELD_QUALIFY = 4,
  FIELD_HASDIRECTORY = 5,
  FIELD_CALL_LIMIT = 6,
  FIELD_HOST = 7,
  FIELD_DIAL_RULE = 8,
  FIELD_FULLNAME = 9,
  FIELD_SECRET = 10,
  FIELD_HASVOICEMAIL = 11,
  FIELD_VMSECRET = 12,
  FIELD_EMAIL = 13,
  FIELD_DELETE = 14,
  FIELD_HASSIP = 15,
  FIELD_HASIAX = 16,
  FIELD_DAHDICHAN = 17,
  FIELD_HASMANAGER = 18,
  FIELD_NAT = 19,
  FIELD_DTMFMODE = 20,
  FIELD_HASAGENT = 21,
  FIELD_CALLWAITING = 22,
  FIELD_VIDEOSUPPORT = 23,
  FIELD_TRANSPORT = 24,
  FIELD_ENCRYPTION = 25,
  FIELD_SRTPCAPABLE = 26,
  FIELD_DISALLOW = 27,
  FIELD_ALLOW = 28,
  FIELD_DENY = 29,
  FIELD_PERMIT = 30,
  FIELD_CALLGROUP = 31,
  FIELD_PICKUPGROUP = 32,
};

/// The 33 fields; the sources keep each within FIELD_WIDTH characters.
struct extension_record {
  std::array<std::string, EXTENSION_FIELDS> fields;
  /// Fields an upload's header leaves out: not written, so the section
  /// takes them as a range's section would.
  std::array<bool, EXTENSION_FIELDS> left_out{};
  /// From an upload with a header: in a replace, only the columns it names
  /// change.
  bool named_columns = false;
  /// The section is written with "hasmanager = no", whatever the record or
  /// the settings say: nobody named the rights its login would have.
  bool no_manager_login = false;

  bool leaves_out(int k) const { return left_out[static_cast<std::size_t>(k)]; }
  bool leaves_any_out() const {
    for (bool out : left_out) {
      if (out) return true;
    }
    return false;
  }

  std::string& operator[](int k) { return fields[static_cast<std::size_t>(k)]; }
  const std::string& operator[](int k) const { return fields[static_cast<std::size_t>(k)]; }

  /// Empties every field at once, and gives each again.
  void clear() {
    for (auto& field : fields) field.clear();
    left_out.fill(false);
    named_columns = false;
    no_manager_login = false;
  }
};

}  // namespace bulk_users
