// The lines of a full-form section, as a table that reads like the file:
// the section writer writes them, and the export reads them back.
#pragma once

#include <string_view>

#include "config_output/extension_record.h"

namespace bulk_users {

/// list: an upload column whose items are separated by ";", written with ",".
enum class value_rule { plain, list };

struct full_line {
  std::string_view before;
  int field;
  value_rule rule;
  std::string_view when_empty;  // value written for an empty field
};

/// Lines 3 to 33 of a full section, in file order; the deny and permit
/// lines follow them when field 29 is not empty.
inline constexpr full_line FULL_LINES[] = {
    {"cid_number = ", FIELD_NUMBER, value_rule::plain, ""},
    {"transfer = ", 1, value_rule::plain, ""},
    {"mailbox = ", FIELD_MAILBOX, value_rule::plain, ""},
    {"type = ", 3, value_rule::plain, ""},
    {"qualify = ", 4, value_rule::plain, "yes"},
    {"hasdirectory = ", 5, value_rule::plain, ""},
    {"call-limit = ", 6, value_rule::plain, ""},
    {"host = ", 7, value_rule::plain, ""},
    {"callgroup  = ", FIELD_CALLGROUP, value_rule::list, "1"},
    {"pickupgroup  = ", FIELD_PICKUPGROUP, value_rule::list, "1"},
    {"context = DLPN_", FIELD_DIAL_RULE, value_rule::plain, ""},
    {"fullname = ", 9, value_rule::plain, ""},
    {"secret = ", FIELD_SECRET, value_rule::plain, ""},
    {"hasvoicemail = ", 11, value_rule::plain, ""},
    {"vmsecret = ", 12, value_rule::plain, ""},
    {"email = ", 13, value_rule::plain, ""},
    {"delete = ", 14, value_rule::plain, ""},
    {"hassip = ", 15, value_rule::plain, ""},
    {"hasiax = ", 16, value_rule::plain, ""},
    {"dahdichan = ", 17, value_rule::plain, ""},
    {"hasmanager = ", 18, value_rule::plain, ""},
    {"nat = ", 19, value_rule::plain, "yes"},
    {"dtmfmode = ", 20, value_rule::plain, ""},
    {"hasagent = ", 21, value_rule::plain, ""},
    {"callwaiting = ", 22, value_rule::plain, ""},
    {"videosupport = ", 23, value_rule::plain, "no"},
    {"transport = ", 24, value_rule::plain, ""},
    {"encryption = ", 25, value_rule::plain, ""},
    {"srtpcapable = ", FIELD_SRTPCAPABLE, value_rule::plain, "no"},
    {"disallow = ", 27, value_rule::plain, ""},
    {"allow = ", FIELD_ALLOW, value_rule::list, ""},
};

inline constexpr full_line DENY_LINE = {"deny = ", FIELD_DENY, value_rule::plain, ""};
inline constexpr full_line PERMIT_LINE = {"permit = ", FIELD_PERMIT, value_rule::plain, ""};

}  // namespace bulk_users
