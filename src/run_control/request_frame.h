// The one frame every mode runs in: begin (the run log, the run lock, the
// model of the PBX), the mode's work, then the change the mode returns:
// told, made where it is a rewrite, followed by the number list and the
// derived files, and reported. A check runs the same frame with the run
// log on standard output, writing nothing.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/fd_stream.h"
#include "common/messages.h"
#include "extension_sources/random_password.h"
#include "pbx_state/pbx_view.h"
#include "pbx_state/request_journal.h"
#include "run_control/request_summary.h"
#include "run_control/run_control.h"

namespace bulk_users {

/// One request: the program name and the words of its mode (a check's
/// without "--check"), and where it reads and writes.
struct request {
  std::vector<std::string> words;
  const run_paths& paths;
  const request_settings& settings;
  std::ostream& out;
  std::ostream& err;
  const random_bytes_source& random;
  bool foresee = false;  ///< --check: tells what the request would do
  /// --summary: where the request's modes and frame tell what it did.
  request_summary* summary = nullptr;
};

/// How a step of the frame ended: stopped means its cause is written.
enum class [[nodiscard]] step{done, stopped};

/// A change as its mode tells it: the lists it names (none: not this
/// mode's). A check names each number and counts each list before the change
/// is made; a run counts what it removed or replaced, or says it restored,
/// once the change stands; what is unchanged is counted before the change in
/// both.
struct told_change {
  std::optional<std::vector<std::string>> removed;
  std::size_t removed_count = 0;  ///< the sections removed, which the count tells
  std::optional<std::vector<std::string>> replaced;
  /// The keys each replaced number would change, never their values.
  std::vector<std::pair<std::string, std::string>> changed_keys;
  std::optional<std::vector<std::string>> added;
  std::optional<std::vector<std::string>> unchanged;
  bool restores = false;  ///< an undo that puts the whole file back
};

/// A run's counts at a terminal, after its report; a replace's also count
/// what it replaced.
struct terminal_counts {
  std::size_t added = 0;
  std::size_t refused = 0;
  std::optional<std::size_t> replaced;
};

/// What a mode changes in the configuration, which the frame makes where
/// it is a rewrite, and follows with the number list and the derived files.
struct config_change {
  /// The configuration after the change: the text a rewrite puts in place
  /// whole, or the file as an undo left it; unset, the bytes read with
  /// `appended` after them.
  std::optional<std::string> text;
  /// What an addition appended, or a check foresees appended, after the
  /// configuration's bytes.
  std::string appended;
  bool changed = false;
  /// `text` replaces the file whole, and the journal records the rewrite
  /// with `rewritten`, what it removed or rewrote, for an undo.
  bool rewrite = false;
  std::vector<std::string> rewritten;
  /// An addition's record for an undo; without it the addition stands,
  /// and only an undo of it is refused.
  std::optional<request_journal> appended_journal;
  bool relist = true;  ///< the number list follows the change
  /// A run's line once the change stands, before what the frame reports.
  std::string_view closing;
  /// Why nothing changed: the last line, whatever the files did.
  std::string_view why_unchanged;
  std::optional<terminal_counts> counts;
};

/// What a mode's work in its frame came to: the request's exit status, and
/// what it changed and refused, which the frame's summary and audit line
/// tell; what is told of the change, and the change the frame makes and
/// follows. A mode stopped before it changed anything gives its status
/// alone.
struct mode_result {
  // Implicit: `return EXIT_FAILED;` is a mode's result where it stopped.
  mode_result(int exit_status) : status(exit_status) {}
  mode_result(int exit_status, request_changes what)
      : status(exit_status), changes(std::move(what)) {}
  int status;
  request_changes changes;
  told_change told;
  std::optional<config_change> change;
};

class request_frame;
/// A mode's work in its begun frame.
using frame_body = std::function<mode_result(request_frame&)>;

class request_frame {
 public:
  /// A frame for a request of `use`; one that changes the PBX opens the
  /// run log here.
  request_frame(const request& r, view_use use);
  request_frame(const request_frame&) = delete;
  request_frame& operator=(const request_frame&) = delete;
  /// Hands the run log's lines to the summary, where there is one.
  ~request_frame();

  /// The run log (a check's: standard output; an export's: standard
  /// error), the run lock for `use`, and the view of the PBX with its model.
  step begin();
  std::ostream& log() { return *log_; }
  /// Standard output's traces of a request; a check shows none.
  std::ostream& traces() { return request_.foresee ? no_traces_ : request_.out; }
  pbx_view& view() { return view_; }
  const config_index& model() const { return view_.model; }

 private:
  /// Tells `result`'s change, makes and follows it, and reports it: the
  /// request's exit status before the frame ends.
  int conclude(mode_result& result);

  /// The configuration is now `text` (as the request left it in memory;
  /// unset, the bytes read), with `appended` read after it: the number
  /// list follows it where `relist`, then the derived files. Every request
  /// that takes the exclusive lock ends its change, or its lack of one,
  /// here. stopped after the failure's line, which then ends the log.
  /// A new text releases the model's sections: none is asked after.
  step follow(std::optional<std::string> text, std::string appended, bool changed, bool relist);

  /// A remove's or a replace's change: where it changes anything, the
  /// configuration becomes its text, put in place whole (a check only
  /// tells), and the journal records the rewrite with the backup it kept,
  /// for an undo; then `follow`.
  step commit_rewrite(config_change& change);

  /// What is told of `change` before it is made: a check's lines, and
  /// what is unchanged.
  void tell(const told_change& change);
  /// What a run tells of `change` once it stands.
  void report(const told_change& change);
  /// Writes the run's counts at a terminal.
  void write_counts(const terminal_counts& counts);

  /// What the request did, as its summary and the audit line tell it:
  /// the --summary's, else the frame's own.
  request_summary* summary() {
    return request_.summary != nullptr ? request_.summary : &own_summary_;
  }
  friend int run_in_frame(const request& r, view_use use, const frame_body& body,
                          const std::function<void()>& not_begun);
  /// The request's exit status from `status`: a failure where the log could
  /// not be written or the change may not survive a crash.
  [[nodiscard]] int end(int status);
  void record_rewrite(const std::string& written, bool kept_as_backup, const struct stat& replaced,
                      const std::vector<std::string>& numbers);
  const request& request_;
  view_use use_;
  std::optional<fd_streambuf> log_file_;
  std::optional<tee_streambuf> mirror_;
  request_summary own_summary_;
  std::stringbuf summary_log_;
  std::optional<tee_streambuf> summary_tee_;
  std::optional<std::ostream> own_log_;
  std::ostream* log_ = nullptr;
  std::ostream no_traces_{nullptr};
  pbx_view view_;
};

/// Runs `body` in a frame of `use` for `r`: begun first, and ended on
/// every path the body returns by. A frame that cannot begin has said why;
/// `not_begun` then adds what the mode says in that case.
[[nodiscard]] int run_in_frame(const request& r, view_use use, const frame_body& body,
                               const std::function<void()>& not_begun = {});

}  // namespace bulk_users
