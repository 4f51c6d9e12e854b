// Where each section of the configuration stands in its bytes, and whether
// a request may cut or rewrite it there.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pbx_state/asterisk_config.h"

namespace bulk_users {

/// A stretch of the configuration's bytes: [from, to).
struct byte_range {
  off_t from = 0;
  off_t to = 0;
};

/// Every header of one name: its spans in the configuration's bytes, and
/// what keeps a request from changing them.
struct indexed_section {
  std::vector<section_span> spans;  ///< ends within the file
  bool in_block_comment = false;    ///< a header of that name lies in a block comment
  bool elsewhere = false;           ///< a section of that name lies in another file
  bool holds_include = false;       ///< an #include stands among its lines
  bool inherited = false;           ///< another section inherits from it
  /// A "(+)" in another file adds to it, or it adds to a section there.
  bool added_to_elsewhere = false;
  bool shares_a_line = false;  ///< a block comment ends on another's header line
};

/// The sections of the configuration by name, as Asterisk reads them.
class config_index {
 public:
  /// Indexes what `config` read of a configuration of `size` bytes.
  config_index(const asterisk_config& config, off_t size);

  /// The sections named `name`, or null where none is configured.
  const indexed_section* find(const std::string& name) const;

  /// Why the sections named `name` cannot be removed, or "" where they can.
  std::string_view why_not_removable(const indexed_section& section) const;
  /// Why they cannot be rewritten in place, or "" where they can.
  std::string_view why_not_replaceable(const indexed_section& section) const;

  /// The bytes a removal of `section` cuts: each header with the blank
  /// lines right before it (two at most: what the tool appends before a
  /// section, so that removing it gives back the file as it was), up to the end of its last line
  /// that Asterisk reads. The comments and blank lines after that stay, for they stand above the
  /// next header.
  static std::vector<byte_range> removal_ranges(const indexed_section& section);

 private:
  std::map<std::string, indexed_section, std::less<>> sections_;
};

/// One change of the configuration's bytes: [from, to) becomes `text`.
struct byte_edit {
  off_t from = 0;
  off_t to = 0;
  std::string text;
};

/// `old` with `edits` made; edits that overlap an earlier one are left out
/// (a section read twice through two includes gives the same range twice).
std::string edited_text(std::string_view old, std::vector<byte_edit> edits);

}  // namespace bulk_users
