// The extension numbers in use: the sections Asterisk reads.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pbx_state/asterisk_config.h"

namespace bulk_users {

/// Numbers in use: the section names Asterisk reads, and each number this
/// run has appended a section for. The count follows the numbers' list,
/// which peers read: its entries, then this run's.
class existing_numbers {
 public:
  /// True when `number` equals an entry as whole, case-sensitive text.
  bool find_existing_number(std::string_view number) const {
    return index_.find(number) != index_.end();
  }
  /// Number of entries, duplicates included.
  [[nodiscard]] int count() const { return static_cast<int>(entries_.size()); }
  const std::vector<std::string>& entries() const { return entries_; }

  /// Counts `number` as in use from now on: a number this run appended.
  void add(std::string number) {
    index_.insert(number);
    entries_.push_back(std::move(number));
  }
  /// A section name the configuration holds: found, not counted.
  void add_configured_name(std::string name) { index_.insert(std::move(name)); }
  /// An entry of the numbers' list: counted towards MAX_EXTENSIONS.
  void add_listed_entry(std::string entry) { entries_.push_back(std::move(entry)); }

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

class config_file;

/// applies: a PBX of MAX_EXTENSIONS numbers or more is refused; none: a
/// request that only removes or rewrites sections reads it whole.
enum class number_cap { applies, none };

/// The numbers in use are the names of the sections Asterisk reads in
/// `read` (users.conf and what it includes, or the configuration alone),
/// and those of the configuration's own headers that a block comment
/// disables, so that a disabled extension's number is never given to a new
/// one. Those that begin with a digit are listed, one a line, into
/// `temp_users_number_file` (where given: a check writes nothing) and
/// counted towards MAX_EXTENSIONS. Returns 0, or -1 after writing its
/// message to `log` (the list cannot be made, or the PBX holds
/// MAX_EXTENSIONS or more where `cap` applies).
[[nodiscard]] int load_existing_numbers(const asterisk_config& read,
                                        const std::optional<std::string>& temp_users_number_file,
                                        existing_numbers& numbers, std::ostream& log,
                                        number_cap cap = number_cap::applies);

/// Reads the configuration, up to its read limit, as Asterisk does through
/// `users_conf` (a configuration not made yet reading as empty) and loads
/// its numbers as above; -1 also after writing which file cannot be read.
[[nodiscard]] int read_existing_numbers(const std::string& users_conf, config_file& config,
                                        const std::optional<std::string>& temp_users_number_file,
                                        existing_numbers& numbers, std::ostream& log,
                                        number_cap cap = number_cap::applies);

}  // namespace bulk_users
