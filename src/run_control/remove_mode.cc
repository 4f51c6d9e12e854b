// Removes the sections of numbers and ranges, the configuration rewritten
// whole.
#include "common/constants.h"
#include "common/messages.h"
#include "config_output/section_rewrite.h"
#include "extension_sources/number_range.h"
#include "run_control/modes.h"

namespace bulk_users {

// A real run takes the exclusive lock and writes to the run log; a check takes the shared lock and
// writes to the request's own output.
int remove_request(const request& r) {
  if (r.words.size() < 3) {
    write_usage_line(r, USAGE_REMOVE_AFTER);
    return EXIT_FAILED;
  }
  request_frame frame(r, r.foresee ? view_use::check_rewrite : view_use::rewrite);
  // No frame.end here: begin can stop before the frame has a log, and end flushes that log.
  if (frame.begin() != step::done) {
    return EXIT_FAILED;
  }
  std::ostream& log = frame.log();
  std::vector<std::string> numbers;
  if (numbers_of_words({r.words.begin() + 2, r.words.end()}, numbers, log) != 0) {
    return frame.end(EXIT_FAILED);
  }
  section_rewrite rewrite(frame.model(), frame.view().tpl);
  rewrite.remove_numbers(numbers, log);
  const std::size_t removed = rewrite.removed().size();
  if (r.foresee) {
    write_would(rewrite.removed(), WOULD_REMOVE_BEFORE, log);
    write_count(removed, WOULD_REMOVE_ONE, WOULD_REMOVE_COUNT_AFTER, log);
  }
  // Called even for a check or when nothing was removed, since it also brings the derived files in
  // step.
  if (frame.commit_rewrite(rewrite.new_text(), rewrite.changes()) != step::done) {
    return frame.end(EXIT_FAILED);
  }
  // Comes after the commit, so the log claims no removal that failed.
  if (!r.foresee) write_count(removed, REMOVED_ONE, REMOVED_AFTER, log);
  if (request_summary* summary = frame.summary(); summary != nullptr) {
    summary->removed = rewrite.removed();
    summary->refused = rewrite.not_removed();
    summary->nothing_to_do = removed == 0;
  }
  // Removing nothing exits as a failure, though nothing_to_do makes the summary say failed is
  // false.
  return frame.end(removed == 0 ? EXIT_FAILED : EXIT_SUCCEEDED);
}

}  // namespace bulk_users
