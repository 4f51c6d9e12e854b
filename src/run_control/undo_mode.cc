// Cuts off what the last request appended, where the configuration still
// ends with exactly that.
#include "common/constants.h"
#include "common/messages.h"
#include "pbx_state/request_journal.h"
#include "run_control/modes.h"

namespace bulk_users {
namespace {

// The line of an undo that does not cut; none for one that does.
std::string_view why_not_undone(undo_outcome outcome) {
  switch (outcome) {
    case undo_outcome::no_request:
      return NOTHING_TO_UNDO;
    case undo_outcome::changed:
      return CHANGED_SINCE_REQUEST;
    case undo_outcome::changed_meanwhile:
      return CONFIG_CHANGED_MEANWHILE;
    case undo_outcome::cannot_write:
    case undo_outcome::untrusted_journal:
    case undo_outcome::undone:
      break;
  }
  return "";
}

mode_result undo_in(const request& r, request_frame& frame) {
  std::ostream& log = frame.log();
  undo_cut cut;
  const undo_outcome outcome =
      undo_last_request(frame.view().config, frame.model(), r.paths.journal_file, r.foresee, cut);
  if (outcome == undo_outcome::cannot_write) {
    write_message(log, CANNOT_WRITE, r.paths.users_config_file);
    return EXIT_FAILED;
  }
  if (outcome == undo_outcome::untrusted_journal) {
    write_message(log, CANNOT_WRITE, r.paths.journal_file);
    return EXIT_FAILED;
  }
  if (outcome != undo_outcome::undone) {
    // As every exclusive request does, it brings the derived files in step;
    // why nothing was undone stays the last line.
    config_change unchanged;
    unchanged.why_unchanged = why_not_undone(outcome);
    mode_result result(EXIT_FAILED);
    result.change = std::move(unchanged);
    return result;
  }
  request_changes changes;
  config_change change;
  change.changed = true;
  told_change told;
  if (cut.restores) {
    told.restores = true;
    change.text = std::move(cut.restored);
    changes.replaced = cut.numbers;
  } else {
    told.removed = cut.numbers;
    told.removed_count = static_cast<std::size_t>(cut.sections);
    change.text = frame.model().text().substr(0, static_cast<std::size_t>(cut.kept));
    changes.removed = cut.numbers;
  }
  mode_result result(EXIT_SUCCEEDED, std::move(changes));
  result.told = std::move(told);
  result.change = std::move(change);
  return result;
}

}  // namespace

int undo_request(const request& r) {
  return run_mode(r, {1, 1, USAGE_UNDO, view_use::rewrite, view_use::check_rewrite, undo_in});
}

}  // namespace bulk_users
