// Range generation: consecutive numbers, one template-form section each.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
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

/// A word of a remove: one number, or a range FIRST-LAST.
struct number_word {
  std::string word;
  std::string first;
  std::string last;  ///< `first` for one number
  bool range = false;

  /// True for a number the word names: for a range, one that counting up
  /// from FIRST to LAST reaches, width and leading zeros kept as
  /// increment_number keeps them.
  bool names(std::string_view number) const;
  /// How many numbers the word names, as decimal text.
  std::string count() const;
};

/// The words, each a number or a range FIRST-LAST with FIRST not above
/// LAST: 0, or -1 after writing to `log` the first that is neither.
[[nodiscard]] int number_words_of(const std::vector<std::string>& words,
                                  std::vector<number_word>& out, std::ostream& log);

/// `a` less `b`, both decimal text without a sign, `a` not below `b`.
std::string decimal_difference(std::string_view a, std::string_view b);

}  // namespace bulk_users
