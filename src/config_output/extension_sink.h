// Where the extension sources put each extension they add: the section
// writer in a run, a list in a check.
#pragma once

#include <string>
#include <string_view>

#include "config_output/extension_record.h"

namespace bulk_users {

/// full: every field of an uploaded record; template_form: a generated
/// number, its settings taken from the settings template.
enum class section_form { full, template_form };

class extension_sink {
 public:
  virtual ~extension_sink() = default;
  /// Adds one extension; 0, or -1 after printing why.
  virtual int append_extension_section(const extension_record& record, section_form form) = 0;
  /// In a replace: true while `number` is configured in a section that the
  /// next record of that number rewrites in place; never elsewhere.
  virtual bool replaces(const std::string& /*number*/) const { return false; }
  /// True for a replace, which rewrites configured sections in place.
  virtual bool rewrites_in_place() const { return false; }
  /// In a replace: why the configured section of `number` cannot be
  /// rewritten, or "" (also where none is configured).
  virtual std::string_view why_not_replaced(const std::string& /*number*/) const { return ""; }
  /// In a replace: the configured number that `number` differs from only in
  /// its leading zeros, or "".
  virtual std::string configured_as(const std::string& /*number*/) const { return ""; }
  /// Rewrites the configured section of the record's number in place; 0,
  /// or -1 after printing why.
  virtual int replace_extension_section(const extension_record& /*record*/, section_form /*form*/) {
    return -1;
  }
};

}  // namespace bulk_users
