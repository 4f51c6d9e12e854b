// The extension numbers that USERS_CONFIG_FILE already defines.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace bulk_users {

/// Numbers in use: those configured at start-up, in file order, then each
/// number this run has appended a section for.
class existing_numbers {
 public:
  /// True when `number` equals an entry as whole, case-sensitive text.
  bool find_existing_number(std::string_view number) const {
    return index_.find(number) != index_.end();
  }
  /// Number of entries, duplicates included.
  int count() const { return static_cast<int>(entries_.size()); }
  const std::vector<std::string>& entries() const { return entries_; }

  /// Counts `number` as in use from now on.
  void add(std::string number) {
    index_.insert(number);
    entries_.push_back(std::move(number));
  }

 private:
  std::vector<std::string> entries_;
  struct text_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_set<std::string, text_hash, std::equal_to<>> index_;
};

/// The section name of a configuration line (without its LF) that begins
/// with "[" and a digit: the line without its first "[" and first "]".
std::optional<std::string> numbered_section_name(std::string_view line);

/// Lists the numbers of `users_config_file` into `temp_users_number_file`
/// (unless it is empty: a check writes nothing) and into `numbers`. Returns 0, or -1 after writing
/// its message to `log` (the list cannot be made, or the PBX holds MAX_EXTENSIONS or more). With
/// `read_limit`, only the file's first bytes up to it are read.
int load_existing_numbers(const std::string& users_config_file,
                          const std::string& temp_users_number_file, existing_numbers& numbers,
                          std::ostream& log, off_t read_limit = -1);

}  // namespace bulk_users
