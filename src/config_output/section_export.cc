// Only what imports again as the same section is exported: a section an
// upload line cannot express is named with its reason and left out.
#include "config_output/section_export.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <unordered_set>

#include "common/constants.h"
#include "common/unique_fd.h"
#include "config_output/section_reading.h"
#include "config_output/upload_columns.h"

namespace bulk_users {
namespace {

constexpr std::string_view DIAL_RULE_PREFIX = "DLPN_";

// The fields of an upload line for one section, or why there is none.
class upload_line_of {
 public:
  upload_line_of(const configured_section& section, const std::unordered_set<std::string>& earlier)
      : name_(section.name) {
    for (const section_line& line : section.lines) {
      if (!reason_.empty()) return;
      add(line);
    }
    if (reason_.empty()) check_whole_section(earlier);
  }

  const std::string& reason() const { return reason_; }

  void write(std::ostream& out) {
    fields_[FIELD_NUMBER] = name_;
    for (int k = 0; k < EXTENSION_FIELDS; ++k) {
      if (k > 0) out << ',';
      out << fields_[static_cast<std::size_t>(k)];
    }
    out << '\n';
  }

 private:
  void refuse(std::string reason) { reason_ = std::move(reason); }

  void add(const section_line& line) {
    if (line.column < 0) return refuse("the line \"" + line.text + "\" is not a known key");
    const upload_column& column = UPLOAD_COLUMNS[line.column];
    const std::string& key = line.key;
    if (!seen_.insert(key).second) return refuse("the key " + key + " stands twice");
    std::string value = line.value;
    if (line.column == FIELD_DIAL_RULE) {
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
    fields_[static_cast<std::size_t>(line.column)] = value;
  }

  void check_whole_section(const std::unordered_set<std::string>& earlier) {
    if (name_.size() > FIELD_WIDTH) return refuse("its number is longer than 255 characters");
    if (earlier.count(name_) != 0) return refuse("its number repeats an earlier section's");
    if (!seen_.count("cid_number") || fields_[FIELD_NUMBER] != name_) {
      return refuse("its cid_number is not its number");
    }
    if (!seen_.count("context")) return refuse("it has no context");
    if (seen_.count("permit") && fields_[FIELD_DENY].empty()) {
      return refuse("it has a permit line without a deny line");
    }
  }

  std::string name_;
  std::array<std::string, EXTENSION_FIELDS> fields_;
  std::unordered_set<std::string> seen_;
  std::string reason_;
};

}  // namespace

int export_extensions(const std::string& users_config_file, off_t read_limit, std::ostream& out,
                      std::ostream& err) {
  unique_fd config;
  if (!open_configuration(users_config_file, config, err)) return EXIT_FAILED;
  out << upload_header_line();
  if (!config.valid()) return EXIT_SUCCEEDED;
  int status = EXIT_SUCCEEDED;
  std::unordered_set<std::string> exported;
  const int read =
      read_configured_sections(config.get(), read_limit, [&](const configured_section& section) {
        if (!is_number(section.name)) {
          err << NOT_EXPORTED_BEFORE << section.name << NOT_EXPORTED_MIDDLE
              << "its name is not a number\n";
          return;
        }
        upload_line_of line(section, exported);
        if (!line.reason().empty()) {
          err << NOT_EXPORTED_BEFORE << section.name << NOT_EXPORTED_MIDDLE << line.reason()
              << "\n";
          status = EXIT_NOT_ALL_EXPORTED;
          return;
        }
        exported.insert(section.name);
        line.write(out);
      });
  if (read != 0) {
    // Half an export would pass for a whole one.
    err << CANNOT_READ_BEFORE << users_config_file << CANNOT_READ_AFTER;
    return EXIT_FAILED;
  }
  return status;
}

}  // namespace bulk_users
