// The configured sections as every export reads them: each line as the one
// reader read it, as Asterisk does.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "pbx_state/asterisk_config.h"
#include "pbx_state/config_index.h"

namespace bulk_users {

/// One line of a section that is neither blank nor a comment: views into
/// the line the reader keeps in the model, which outlives it.
struct section_line {
  std::string_view text;    ///< the line as it stands
  std::string_view key;     ///< the column's key, else the line's own, trimmed
  std::string_view value;   ///< as Asterisk reads it
  std::string_view file;    ///< the name of the file it stands in
  int line_number = 0;      ///< its line there, from 1
  int column = -1;          ///< the upload column whose key it sets, or -1
  bool is_setting = false;  ///< it reads as "key = value"
  bool inherited = false;   ///< from a template the section inherits
};

struct configured_section {
  std::string name;  ///< as Asterisk reads it
  /// Why Asterisk makes no extension of it (a template, a section in a
  /// block comment), or "".
  std::string not_an_extension;
  std::vector<section_line> lines;  ///< its templates' lines, then its own
};

struct configured_sections {
  std::string read_from;  ///< users.conf, or the configuration alone
  std::vector<configured_section> sections;
  /// users.conf's [general]: the defaults of every user; none without it.
  std::vector<section_line> general;
};

/// Every section Asterisk reads in `model`, in its order, read as above.
configured_sections configured_sections_of(const config_index& model);

/// Hands each section of `model` to `visit` as `configured_sections_of`
/// reads it, in order, one at a time: no table of them is made, and the
/// section handed on lasts only for its visit.
void visit_configured_sections(const config_index& model,
                               const std::function<void(const configured_section&)>& visit);

/// users.conf's [general] as `configured_sections_of` reads it.
std::vector<section_line> general_lines_of(const config_index& model);

/// True for a name of digits only, as every numbered section has.
bool is_number(std::string_view name);

}  // namespace bulk_users
