// The configured sections as every export reads them: by the tool's own
// line format where a line has it, by Asterisk's rules otherwise.
#pragma once

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace bulk_users {

/// One line of a section that is neither blank nor a comment.
struct section_line {
  std::string text;         ///< the line as it stands
  bool is_setting = false;  ///< it reads as "key = value"
  int column = -1;          ///< the upload column whose key it sets, or -1
  std::string key;          ///< the column's key, else the line's own, trimmed
  std::string value;        ///< as the tool writes it where it can be, else as Asterisk reads it
};

struct configured_section {
  std::string name;  ///< as Asterisk reads it
  std::vector<section_line> lines;
};

/// Opens the configuration for an export: true with `fd` open, or with it
/// invalid when there is no such file (no sections); false after writing
/// to `err` why it cannot be opened.
bool open_configuration(const std::string& users_config_file, unique_fd& fd, std::ostream& err);

/// Reads the sections of the file open at `fd` (up to `read_limit` bytes
/// when that is not -1) and hands each to `on_section`, in file order;
/// lines before the first header belong to none. 0, or -1 on a read error.
int read_configured_sections(int fd, off_t read_limit,
                             const std::function<void(const configured_section&)>& on_section);

/// True for a name of digits only, as every numbered section has.
bool is_number(std::string_view name);

/// The text without the bytes below 33 that Asterisk trims at both ends.
std::string_view trimmed(std::string_view text);

}  // namespace bulk_users
