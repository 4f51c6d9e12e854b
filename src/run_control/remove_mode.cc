// Removes the sections of numbers and ranges, the configuration rewritten
// whole.
#include <algorithm>
#include <cstdint>
#include <set>

#include "common/constants.h"
#include "common/messages.h"
#include "config_output/section_rewrite.h"
#include "extension_sources/number_range.h"
#include "run_control/modes.h"

namespace bulk_users {
namespace {

// The numbers the words name, in order: a number as it stands, a range's
// configured ones in the configuration's order; the numbers of a range
// that none configures are counted in one line, and in `absent`.
std::vector<std::string> numbers_to_remove(const std::vector<number_word>& words,
                                           const config_index& model, refusal_list& absent,
                                           std::ostream& log) {
  std::vector<std::string> numbers;
  std::set<std::string> named;
  for (const number_word& word : words) {
    if (!word.range) {
      numbers.push_back(word.first);
      continue;
    }
    std::set<std::string> found;
    for (const asterisk_section& section : model.config().sections) {
      if (!word.names(section.name) || !found.insert(section.name).second) continue;
      if (named.insert(section.name).second) numbers.push_back(section.name);
    }
    const std::string missing = decimal_difference(word.count(), std::to_string(found.size()));
    if (missing == "0") continue;
    if (missing == "1") {
      write_message(log, ONE_NOT_CONFIGURED, word.word);
    } else {
      write_message(log, SOME_NOT_CONFIGURED, missing, word.word);
    }
    absent.push_back({0, word.word, REFUSAL_NOT_CONFIGURED});
  }
  return numbers;
}

mode_result remove_in(const request& r, request_frame& frame) {
  std::ostream& log = frame.log();
  std::vector<number_word> words;
  if (number_words_of({r.words.begin() + 2, r.words.end()}, words, log) != 0) {
    return EXIT_FAILED;
  }
  refusal_list absent;
  const std::vector<std::string> numbers = numbers_to_remove(words, frame.model(), absent, log);
  // The bound is on what is configured to remove, not on a range's width.
  const auto configured = std::count_if(numbers.begin(), numbers.end(), [&](const std::string& n) {
    return frame.model().find(n) != nullptr;
  });
  if (configured > MAX_EXTENSIONS) {
    write_message(log, TOO_MANY_TO_REMOVE, MAX_EXTENSIONS);
    return EXIT_FAILED;
  }
  section_rewrite rewrite(frame.model(), frame.view().tpl);
  rewrite.remove_numbers(numbers, log);
  const std::size_t removed = rewrite.removed().size();
  request_changes changes;
  changes.removed = rewrite.removed();
  changes.refused = std::move(absent);
  changes.refused.insert(changes.refused.end(), rewrite.not_removed().begin(),
                         rewrite.not_removed().end());
  changes.nothing_to_do = removed == 0;
  mode_result result(removed == 0 ? EXIT_FAILED : EXIT_SUCCEEDED, std::move(changes));
  result.told.removed = rewrite.removed();
  result.told.removed_count = removed;
  config_change& change = result.change.emplace();
  change.text = rewrite.new_text();
  change.changed = rewrite.changes();
  change.rewrite = true;
  change.rewritten = rewrite.removed();
  return result;
}

}  // namespace

int remove_request(const request& r) {
  return run_mode(
      r, {2, SIZE_MAX, USAGE_REMOVE, view_use::rewrite, view_use::check_rewrite, remove_in});
}

}  // namespace bulk_users
