// The 33 upload columns, once: each column's title, the line of a full
// section it feeds, whether it is a list, and what an empty one writes.
// The section writer, the export, the upload header and the manual's test
// all read this table.
#pragma once

#include <string>
#include <string_view>

#include "common/text.h"
#include "config_output/extension_record.h"

namespace bulk_users {

/// list: an upload column whose items are separated by ";", written with ",".
enum class value_rule { plain, list };

struct upload_column {
  std::string_view name;         ///< its title in the upload header
  std::string_view line_before;  ///< the text before the value in a full section
  value_rule rule;
  std::string_view when_empty;  ///< the value a full section writes for an empty field
};

/// What the dial rule's context begins with, before the rule itself.
inline constexpr std::string_view DIAL_RULE_PREFIX = "DLPN_";

/// In field order, which is the upload's column order.
inline constexpr upload_column UPLOAD_COLUMNS[EXTENSION_FIELDS] = {
    {"extension", "cid_number = ", value_rule::plain, ""},
    {"transfer", "transfer = ", value_rule::plain, ""},
    {"mailbox", "mailbox = ", value_rule::plain, ""},
    {"type", "type = ", value_rule::plain, ""},
    {"qualify", "qualify = ", value_rule::plain, "yes"},
    {"hasdirectory", "hasdirectory = ", value_rule::plain, ""},
    {"call-limit", "call-limit = ", value_rule::plain, ""},
    {"host", "host = ", value_rule::plain, ""},
    {"dialrule", "context = DLPN_", value_rule::plain, ""},
    {"fullname", "fullname = ", value_rule::plain, ""},
    {"secret", "secret = ", value_rule::plain, ""},
    {"hasvoicemail", "hasvoicemail = ", value_rule::plain, ""},
    {"vmsecret", "vmsecret = ", value_rule::plain, ""},
    {"email", "email = ", value_rule::plain, ""},
    {"delete", "delete = ", value_rule::plain, ""},
    {"hassip", "hassip = ", value_rule::plain, ""},
    {"hasiax", "hasiax = ", value_rule::plain, ""},
    {"dahdichan", "dahdichan = ", value_rule::plain, ""},
    {"hasmanager", "hasmanager = ", value_rule::plain, ""},
    {"nat", "nat = ", value_rule::plain, "yes"},
    {"dtmfmode", "dtmfmode = ", value_rule::plain, ""},
    {"hasagent", "hasagent = ", value_rule::plain, ""},
    {"callwaiting", "callwaiting = ", value_rule::plain, ""},
    {"videosupport", "videosupport = ", value_rule::plain, "no"},
    {"transport", "transport = ", value_rule::plain, ""},
    {"encryption", "encryption = ", value_rule::plain, ""},
    {"srtpcapable", "srtpcapable = ", value_rule::plain, "no"},
    {"disallow", "disallow = ", value_rule::plain, ""},
    {"allow", "allow = ", value_rule::list, ""},
    {"deny", "deny = ", value_rule::plain, ""},
    {"permit", "permit = ", value_rule::plain, ""},
    {"callgroup", "callgroup  = ", value_rule::list, "1"},
    {"pickupgroup", "pickupgroup  = ", value_rule::list, "1"},
};

/// The fields of a full section's lines 3 to 33, in file order; the deny
/// and permit lines follow them when field 29 is not empty.
inline constexpr int FULL_LINE_ORDER[] = {
    FIELD_NUMBER,       FIELD_TRANSFER,   FIELD_MAILBOX,    FIELD_TYPE,         FIELD_QUALIFY,
    FIELD_HASDIRECTORY, FIELD_CALL_LIMIT, FIELD_HOST,       FIELD_CALLGROUP,    FIELD_PICKUPGROUP,
    FIELD_DIAL_RULE,    FIELD_FULLNAME,   FIELD_SECRET,     FIELD_HASVOICEMAIL, FIELD_VMSECRET,
    FIELD_EMAIL,        FIELD_DELETE,     FIELD_HASSIP,     FIELD_HASIAX,       FIELD_DAHDICHAN,
    FIELD_HASMANAGER,   FIELD_NAT,        FIELD_DTMFMODE,   FIELD_HASAGENT,     FIELD_CALLWAITING,
    FIELD_VIDEOSUPPORT, FIELD_TRANSPORT,  FIELD_ENCRYPTION, FIELD_SRTPCAPABLE,  FIELD_DISALLOW,
    FIELD_ALLOW,
};

/// A value beginning with one of these a sheet takes for a formula or a
/// sign: the export puts a "'" before it, which keeps it text there.
inline constexpr std::string_view GUARDED_FIRST = "=+-@\t\r";

/// True where a cell begins with that "'" before such a character: the
/// import takes that one "'" off.
inline bool has_guard_quote(std::string_view kept) {
  return kept.size() >= 2 && kept[0] == '\'' &&
         GUARDED_FIRST.find(kept[1]) != std::string_view::npos;
}

/// A cell of the column of `field` as a section holds it: a list's items,
/// separated by ";" in the upload, separated by ",".
inline std::string as_written(int field, std::string cell) {
  if (UPLOAD_COLUMNS[field].rule == value_rule::list) {
    for (char& c : cell) c = c == ';' ? ',' : c;
  }
  return cell;
}

/// The configuration key of a column's line: "cid_number" for the number,
/// "context" for the dial rule.
constexpr std::string_view column_key(const upload_column& column) {
  return column.line_before.substr(0, column.line_before.find(' '));
}

/// The field of the column `name` names (blanks around it and the case of
/// its letters aside), or -1 for none.
inline int column_named(std::string_view name) {
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r'))
    name.remove_suffix(1);
  for (int k = 0; k < EXTENSION_FIELDS; ++k) {
    const std::string_view column = UPLOAD_COLUMNS[k].name;
    if (column.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      same = to_lower(name[i]) == column[i];
    }
    if (same) return k;
  }
  return -1;
}

/// The comment line that names the 33 columns, as an upload file may begin.
inline std::string upload_header_line() {
  std::string line = "#";
  for (int k = 0; k < EXTENSION_FIELDS; ++k) {
    if (k > 0) line += ',';
    line += UPLOAD_COLUMNS[k].name;
  }
  return line + "\n";
}

}  // namespace bulk_users
