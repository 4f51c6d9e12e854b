// The configured sections as every export reads them: by the tool's own
// line format where a line has it, by Asterisk's rules otherwise.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "pbx_state/asterisk_config.h"
#include "pbx_state/config_file.h"

namespace bulk_users {

/// One line of a section that is neither blank nor a comment.
struct section_line {
  std::string text;         ///< the line as it stands
  bool is_setting = false;  ///< it reads as "key = value"
  int column = -1;          ///< the upload column whose key it sets, or -1
  std::string key;          ///< the column's key, else the line's own, trimmed
  std::string value;        ///< as the tool writes it where it can be, else as Asterisk reads it
  bool inherited = false;   ///< from a template the section inherits
  std::string file;         ///< the name of the file it stands in
  int line_number = 0;      ///< its line there, from 1
};

struct configured_section {
  std::string name;  ///< as Asterisk reads it
  /// Why Asterisk makes no extension of it (a template, a section in a
  /// block comment), or "".
  std::string not_an_extension;
  std::vector<section_line> lines;  ///< its templates' lines, then its own
};

/// Where the extensions are read from: users.conf with what it includes,
/// as Asterisk reads them, or the configuration alone where users.conf is
/// missing.
struct config_source {
  std::string users_conf;
  const config_file& config;  ///< read through its descriptor, up to its read limit
  std::string appended;       ///< read after that as though the file held it
};

struct configured_sections {
  std::string read_from;  ///< users.conf, or the configuration alone
  std::vector<configured_section> sections;
  /// users.conf's [general]: the defaults of every user; none without it.
  std::vector<section_line> general;
};

/// Reads `source` as Asterisk does into `config`, with the configuration's
/// own headers placed in its bytes; `read_from` names the file read first.
/// 0, or -1 with `failed_file` naming the file that cannot be read.
int read_as_asterisk(const config_source& source, asterisk_config& config, std::string& read_from,
                     std::string& failed_file);

/// Reads every section Asterisk reads from `source`, in its order. 0, or
/// -1 with `failed_file` naming the file that cannot be read.
int read_configured_sections(const config_source& source, configured_sections& read,
                             std::string& failed_file);

/// True for a name of digits only, as every numbered section has.
bool is_number(std::string_view name);

}  // namespace bulk_users
