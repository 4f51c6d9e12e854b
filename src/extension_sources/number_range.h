// Range generation: consecutive numbers, one template-form section each.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "extension_sources/mode_context.h"

namespace bulk_users {

/// The count word read by the atoi rule, clamped to int; below 0 gives 0.
[[nodiscard]] int read_count(const std::string& word);

/// The next number up as decimal text: width and leading zeros kept, one
/// digit longer only when every digit rolls over.
void increment_number(std::string& number);

/// Appends sections for `count` numbers from `start` with `dial_rule`;
/// each gets `password`, or a fresh random one when it is absent or reads
/// as empty. A range with more new numbers than free places is refused.
mode_outcome generate_number_range(const std::string& start, const std::string& count,
                                   const std::string& dial_rule,
                                   const std::optional<std::string>& password, mode_context& ctx);

/// The numbers that `words` name, each a number or a range FIRST-LAST
/// (width and leading zeros kept), in order: 0, or -1 after writing to
/// `log` why not (a word that is neither, or more than MAX_EXTENSIONS).
[[nodiscard]] int numbers_of_words(const std::vector<std::string>& words,
                                   std::vector<std::string>& numbers, std::ostream& log);

}  // namespace bulk_users
