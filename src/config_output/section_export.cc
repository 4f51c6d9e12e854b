// A section is read as the tool writes it where it can be, and as Asterisk
// reads it otherwise, since settings lines are stored as the site wrote
// them. Only what imports again as the same section is exported: a section
// an upload line cannot express is named with its reason and left out.
#include "config_output/section_export.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unordered_set>
#include <vector>

#include "common/constants.h"
#include "common/text.h"
#include "common/file_io.h"
#include "common/unique_fd.h"
#include "config_output/upload_columns.h"
#include "pbx_state/existing_numbers.h"

namespace bulk_users {
namespace {

constexpr std::string_view DIAL_RULE_PREFIX = "DLPN_";

// "\;" is a literal ";"; with `to_comment`, a ";" that is not escaped ends
// the value, as it does for Asterisk.
std::string unescaped(std::string_view value, bool to_comment) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
      text += ';';
      ++i;
    } else if (value[i] == ';' && to_comment) {
      break;
    } else {
      text += value[i];
    }
  }
  return text;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) < 33) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 33) text.remove_suffix(1);
  return text;
}

struct read_value {
  int field;
  std::string value;  // with the context's prefix
};

// The line's column and value, as the tool writes them or as Asterisk
// reads them.
std::optional<read_value> read_setting(std::string_view text) {
  for (int field = 0; field < EXTENSION_FIELDS; ++field) {
    const upload_column& column = UPLOAD_COLUMNS[field];
    const std::string_view exact =
        field == FIELD_DIAL_RULE ? std::string_view("context = ") : column.line_before;
    if (text.substr(0, exact.size()) == exact) {
      return read_value{field, unescaped(text.substr(exact.size()), false)};
    }
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = trimmed(text.substr(0, equals));
  for (int field = 0; field < EXTENSION_FIELDS; ++field) {
    const std::string_view name = column_key(UPLOAD_COLUMNS[field]);
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), key.size()) == 0) {
      return read_value{field, std::string(trimmed(unescaped(text.substr(equals + 1), true)))};
    }
  }
  return std::nullopt;
}

bool is_number(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!is_digit(c)) return false;
  }
  return true;
}

class section_reader {
 public:
  section_reader(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  void start(std::string name) {
    finish();
    name_ = std::move(name);
    in_section_ = true;
    fields_ = {};
    seen_.clear();
    reason_.clear();
  }

  void add_line(std::string_view text) {
    if (!in_section_ || !reason_.empty()) return;
    if (trimmed(text).empty() || trimmed(text)[0] == ';') return;
    const std::optional<read_value> setting = read_setting(text);
    if (!setting) return refuse("the line \"" + std::string(text) + "\" is not a known key");
    const upload_column& column = UPLOAD_COLUMNS[setting->field];
    const std::string key(column_key(column));
    if (!seen_.insert(key).second) return refuse("the key " + key + " stands twice");
    std::string value = setting->value;
    if (setting->field == FIELD_DIAL_RULE) {
      if (value.compare(0, DIAL_RULE_PREFIX.size(), DIAL_RULE_PREFIX) != 0) {
        return refuse("its context does not begin with " + std::string(DIAL_RULE_PREFIX));
      }
      value.erase(0, DIAL_RULE_PREFIX.size());
    }
    if (column.rule == value_rule::list) {
      if (value.find(';') != std::string::npos) return refuse("its " + key + " holds a \";\"");
      for (char& c : value) {
        if (c == ',') c = ';';
      }
    } else if (value.find(',') != std::string::npos) {
      return refuse("its " + key + " holds a comma");
    }
    if (value.size() > FIELD_WIDTH) {
      return refuse("its " + key + " is longer than " + std::to_string(FIELD_WIDTH) +
                    " characters");
    }
    fields_[static_cast<std::size_t>(setting->field)] = value;
  }

  /// Ends the current section; the status so far.
  int finish() {
    if (!in_section_) return status_;
    in_section_ = false;
    if (!is_number(name_)) {
      err_ << NOT_EXPORTED_BEFORE << name_ << NOT_EXPORTED_MIDDLE << "its name is not a number\n";
      return status_;
    }
    if (reason_.empty()) check_whole_section();
    if (!reason_.empty()) {
      err_ << NOT_EXPORTED_BEFORE << name_ << NOT_EXPORTED_MIDDLE << reason_ << "\n";
      status_ = EXIT_NOT_ALL_EXPORTED;
      return status_;
    }
    numbers_.insert(name_);
    fields_[FIELD_NUMBER] = name_;
    for (int k = 0; k < EXTENSION_FIELDS; ++k) {
      if (k > 0) out_ << ',';
      out_ << fields_[static_cast<std::size_t>(k)];
    }
    out_ << '\n';
    return status_;
  }

 private:
  void refuse(std::string reason) { reason_ = std::move(reason); }

  void check_whole_section() {
    if (name_.size() > FIELD_WIDTH) return refuse("its number is longer than 255 characters");
    if (numbers_.count(name_) != 0) return refuse("its number repeats an earlier section's");
    if (!seen_.count("cid_number") || fields_[FIELD_NUMBER] != name_) {
      return refuse("its cid_number is not its number");
    }
    if (!seen_.count("context")) return refuse("it has no context");
    if (seen_.count("permit") && fields_[FIELD_DENY].empty()) {
      return refuse("it has a permit line without a deny line");
    }
  }

  std::ostream& out_;
  std::ostream& err_;
  std::string name_;
  bool in_section_ = false;
  std::array<std::string, EXTENSION_FIELDS> fields_;
  std::unordered_set<std::string> seen_;
  std::unordered_set<std::string> numbers_;
  std::string reason_;
  int status_ = 0;
};

}  // namespace

int export_extensions(const std::string& users_config_file, off_t read_limit, std::ostream& out,
                      std::ostream& err) {
  unique_fd config(::open(users_config_file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!config.valid() && errno != ENOENT) {
    err << CANNOT_OPEN_BEFORE << users_config_file << CANNOT_OPEN_OR_WRITE_AFTER;
    return EXIT_FAILED;
  }
  out << upload_header_line();
  section_reader reader(out, err);
  if (!config.valid()) return EXIT_SUCCEEDED;
  const int read = for_each_line(config.get(), read_limit, [&](std::string_view text) {
    // As Asterisk reads a line: its text ends at a NUL, and a CR before the
    // line end is no part of a value.
    text = text.substr(0, text.find('\0'));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (const auto name = section_name(text)) {
      reader.start(std::string(*name));
    } else {
      reader.add_line(text);
    }
  });
  if (read != 0) {
    // Half an export would pass for a whole one.
    err << CANNOT_READ_BEFORE << users_config_file << CANNOT_READ_AFTER;
    return EXIT_FAILED;
  }
  return reader.finish();
}

}  // namespace bulk_users
