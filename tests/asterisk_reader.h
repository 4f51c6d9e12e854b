// Reads a configuration file by the rules Asterisk's config reader follows,
// so tests can tell what the PBX would see of what the tool wrote.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bulk_users::testing {

struct asterisk_section {
  std::string name;
  std::multimap<std::string, std::string> values;  ///< key and value, both trimmed

  /// The last value of `key` ("" when it has none).
  std::string value(const std::string& key) const;
};

struct asterisk_view {
  std::vector<asterisk_section> sections;
  bool block_comment_left_open = false;  ///< ";--" hid the rest of the file
  bool comment_nesting_broken = false;   ///< a stray "--;" hid the rest of the file
  bool invalid = false;                  ///< a header without "]", or a setting before any header
};

asterisk_view read_as_asterisk(const std::string& text);

}  // namespace bulk_users::testing
