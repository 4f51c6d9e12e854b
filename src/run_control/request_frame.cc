#include "run_control/request_frame.h"

#include <unistd.h>

#include <cstring>
#include <optional>
#include <sstream>

#include "common/constants.h"
#include "common/digest.h"
#include "common/file_layer.h"
#include "common/messages.h"
#include "config_output/derived_files.h"
#include "pbx_state/existing_numbers.h"
#include "pbx_state/request_journal.h"
#include "run_control/audit_line.h"
#include "run_control/run_log.h"

namespace bulk_users {
namespace {

bool changes_the_pbx(view_use use) { return use == view_use::run || use == view_use::rewrite; }

std::optional<fd_streambuf> run_log_for(const request& r, view_use use) {
  if (!changes_the_pbx(use)) return std::nullopt;
  return open_run_log(r.paths.run_log_file, r.paths.run_lock_file);
}

}  // namespace

request_frame::request_frame(const request& r, view_use use)
    : request_(r), use_(use), log_file_(run_log_for(r, use)) {}

request_frame::~request_frame() {
  if (request_.summary == nullptr) return;
  if (own_log_) own_log_->flush();
  request_.summary->log += summary_log_.str();
}

step request_frame::begin() {
  const view_use use = use_;
  const run_paths& paths = request_.paths;
  const bool exclusive = changes_the_pbx(use);
  std::ostream& err = request_.err;
  if (!exclusive) {
    // An export's own output is the extensions: its lines go to standard
    // error, but for a check, which shows them in place of the output.
    log_ = use == view_use::export_ && !request_.foresee ? &err : &request_.out;
  } else {
    // Every line is appended, so a request that waits or fails beside a
    // run in progress adds its line without overwriting the other's.
    if (!log_file_) {
      write_message(request_.out, FILE_NOT_OPEN, paths.run_log_file);
      return step::stopped;
    }
    // At a terminal the person sees what the web page would: the run log.
    std::streambuf* sink = &*log_file_;
    if (request_.settings.err_is_terminal) sink = &mirror_.emplace(sink, err.rdbuf());
    if (request_.summary != nullptr) sink = &summary_tee_.emplace(sink, &summary_log_);
    own_log_.emplace(sink);
    log_ = &*own_log_;
  }
  // The lock is held until the request ends: the settings, the numbers
  // read, the cap and every change belong to one view of the PBX.
  const lock_mode mode = exclusive ? lock_mode::exclusive : lock_mode::shared;
  std::ostream* waiting = request_.settings.err_is_terminal ? &err : nullptr;
  std::ostream& lock_messages = exclusive ? *log_ : err;
  if (view_.lock.take(paths.run_lock_file, mode, request_.settings.lock_wait, lock_messages,
                      waiting) != 0) {
    return step::stopped;
  }
  if (exclusive) {
    // Only the lock's holder empties the log, so the lines of a request in
    // progress are never erased. An append-only log keeps its earlier
    // lines; this request's still end it.
    best_effort(cut_file(log_file_->fd(), 0));
    remove_leftover_replacements(paths.journal_file);  // of a killed request
  }
  return read_pbx_view(paths, use, *log_, view_) == 0 ? step::done : step::stopped;
}

step request_frame::follow(std::optional<std::string> text, std::string appended, bool changed,
                           bool relist) {
  const run_paths& paths = request_.paths;
  summary()->changed = changed;
  // Only a --summary shows the texts.
  if (request_.summary != nullptr) {
    request_.summary->before = view_.model.text();
    request_.summary->after = (text ? *text : view_.model.text()) + appended;
  }
  // A file put in place whole is read anew: the model before it is no
  // longer asked, and a full PBX need not hold two. Bytes appended are
  // read on from where the model's reading ended, where it can go on.
  const bool read_anew = text || (!appended.empty() && !view_.model.can_read_on());
  if (read_anew) view_.model.release_sections();
  // The model is made again only for a file that follows it.
  std::optional<config_index> now;
  bool read = false;
  bool unreadable = false;
  const model_source model_now = [&]() -> const config_index* {
    if (!read) {
      read = true;
      std::string failed;
      int status = 0;
      if (!read_anew && !appended.empty()) {
        status = view_.model.read_appended(std::move(appended), failed);
      } else if (read_anew) {
        now.emplace();
        std::string bytes = text ? std::move(*text) : view_.model.text();
        status = view_.model.read_with(std::move(bytes), std::move(appended), *now, failed);
      }
      if (status != 0) {
        write_message(log(), CANNOT_READ, failed);
        unreadable = true;
      }
    }
    if (unreadable) return nullptr;
    return now ? &*now : &view_.model;
  };
  if (relist && changed && !request_.foresee) {
    const config_index* model = model_now();
    if (model == nullptr) return step::stopped;
    existing_numbers numbers;
    std::ostringstream list_message;  // the list's own line is written here instead
    if (load_existing_numbers(model->config(), paths.temp_users_number_file, numbers, list_message,
                              number_cap::none) != 0) {
      write_message(log(), CANNOT_WRITE, paths.temp_users_number_file);
    }
  }
  const derived_outcome derived =
      bring_derived_files_in_step(model_now, paths, changed, request_.foresee, log());
  return derived == derived_outcome::failed ? step::stopped : step::done;
}

namespace {

// Why a rewrite could not be made, on the line before the failure.
void log_rewrite_refusal(const rewrite_refusal& refusal, std::ostream& log) {
  switch (refusal.why) {
    case rewrite_refusal::cause::other_link:
      log << REWRITE_OTHER_LINK;
      break;
    case rewrite_refusal::cause::immutable:
      log << REWRITE_IMMUTABLE;
      break;
    case rewrite_refusal::cause::append_only:
      log << REWRITE_APPEND_ONLY;
      break;
    case rewrite_refusal::cause::system:
      write_message(log, SYSTEM_WORDS, std::strerror(refusal.error));
      break;
    case rewrite_refusal::cause::none:
      break;
  }
}

}  // namespace

step request_frame::commit_rewrite(config_change& change) {
  if (!change.changed) return follow(std::nullopt, "", false, true);
  if (request_.foresee) return follow(std::move(change.text), "", true, true);
  const std::string& text = *change.text;
  const std::vector<std::string>& numbers = change.rewritten;
  config_file& config = view_.config;
  // A file there before is kept as the backup: what an undo puts back.
  const bool kept_as_backup = config.fd() >= 0;
  const struct stat replaced = config.identity();
  if (config.fd() < 0 && config.open_for_append(request_.paths.asterisk_conf_file) < 0) {
    write_message(log(), CANNOT_WRITE, config.path());
    return step::stopped;
  }
  switch (config.replace_contents(text)) {
    case replace_outcome::replaced:
      break;
    case replace_outcome::changed_meanwhile:
      log() << CONFIG_CHANGED_MEANWHILE;
      return step::stopped;
    case replace_outcome::failed:
      log_rewrite_refusal(config.refusal(), log());
      write_message(log(), CANNOT_WRITE, config.path());
      return step::stopped;
  }
  const std::string written = text + config.late_appends();
  record_rewrite(written, kept_as_backup, replaced, numbers);
  return follow(written, "", true, true);
}

void request_frame::record_rewrite(const std::string& written, bool kept_as_backup,
                                   const struct stat& replaced,
                                   const std::vector<std::string>& numbers) {
  const std::string& path = request_.paths.journal_file;
  if (!kept_as_backup) {
    best_effort(clear_request_journal(path));  // no backup to put back
    return;
  }
  stream_digest digest;
  digest.add(written);
  const struct stat& now = view_.config.identity();
  request_journal journal{now.st_dev,     now.st_ino, 0, static_cast<off_t>(written.size()),
                          digest.value(), numbers};
  journal.rewrite = true;
  journal.backup_device = replaced.st_dev;
  journal.backup_inode = replaced.st_ino;
  if (record_request(path, journal) != 0) {
    write_message(log(), CANNOT_WRITE, path);
  }
}

namespace {

// The mode a request's words name, as the audit line calls it.
std::string_view mode_of(const std::vector<std::string>& words) {
  if (words.size() > 1 && words[1] == "--remove") return "remove";
  if (words.size() > 1 && words[1] == "--replace") return "replace";
  if (words.size() > 1 && words[1] == "--undo") return "undo";
  return words.size() <= 3 ? "upload" : "range";
}

}  // namespace

int request_frame::end(int status) {
  const run_paths& paths = request_.paths;
  // Every request that changed the PBX leaves its line in the system log.
  if (changes_the_pbx(use_) && !request_.foresee && summary()->changed) {
    send_to_system_log(paths.system_log,
                       audit_line(request_.settings.who, mode_of(request_.words), *summary()));
  }
  // Asked to, Asterisk reads again what the change touched, once it stands.
  if (request_.settings.reload && use_ != view_use::export_ && summary()->changed) {
    const std::vector<std::string> reloads =
        reloads_for(paths, paths.asterisk_console, request_.settings.reload_wait);
    if (request_.foresee) {
      for (const std::string& reload : reloads) write_message(log(), WOULD_RELOAD, reload);
    } else if (reload_asterisk(reloads, paths.asterisk_console, request_.settings.reload_wait,
                               log()) != 0) {
      status = EXIT_FAILED;
    }
  }
  // A rewrite (a remove's, a replace's, an undo's) whose directory could
  // not be synced may not survive a crash.
  if (view_.config.directory_unsynced()) {
    write_message(log(), CANNOT_SYNC, view_.config.directory());
    status = EXIT_FAILED;
  }
  log().flush();
  // Success is what the web page shows: it holds only once the log says so.
  if (status == EXIT_SUCCEEDED && log_file_ && log_file_->failed()) return EXIT_FAILED;
  return status;
}

int run_in_frame(const request& r, view_use use, const frame_body& body,
                 const std::function<void()>& not_begun) {
  request_frame frame(r, use);
  if (frame.begin() != step::done) {
    if (not_begun) not_begun();
    return EXIT_FAILED;
  }
  mode_result result = body(frame);
  const int status = frame.conclude(result);
  static_cast<request_changes&>(*frame.summary()) = std::move(result.changes);
  return frame.end(status);
}

int request_frame::conclude(mode_result& result) {
  tell(result.told);
  if (!result.change) return result.status;
  config_change& change = *result.change;
  if (change.appended_journal &&
      record_request(request_.paths.journal_file, *change.appended_journal) != 0) {
    write_message(log(), CANNOT_WRITE, request_.paths.journal_file);
  }
  const step made = change.rewrite ? commit_rewrite(change)
                                   : follow(std::move(change.text), std::move(change.appended),
                                            change.changed, change.relist);
  if (!change.why_unchanged.empty()) {
    log() << change.why_unchanged;
    return EXIT_FAILED;
  }
  if (made != step::done) return EXIT_FAILED;
  log() << change.closing;
  report(result.told);
  if (change.counts) write_counts(*change.counts);
  return result.status;
}

void request_frame::tell(const told_change& change) {
  std::ostream& out = log();
  if (request_.foresee) {
    const auto name_each = [&out](const std::optional<std::vector<std::string>>& numbers,
                                  const message<1>& would) {
      if (!numbers) return;
      for (const std::string& number : *numbers) write_message(out, would, number);
    };
    if (change.restores) out << WOULD_RESTORE;
    name_each(change.removed, WOULD_REMOVE);
    name_each(change.replaced, WOULD_REPLACE);
    for (const auto& [number, keys] : change.changed_keys) {
      write_message(out, WOULD_CHANGE, keys, number);
    }
    name_each(change.added, WOULD_ADD);
    if (change.removed) {
      write_count(change.removed_count, WOULD_REMOVE_ONE, WOULD_REMOVE_COUNT, out);
    }
    if (change.replaced) {
      write_count(change.replaced->size(), WOULD_REPLACE_ONE, WOULD_REPLACE_COUNT, out);
    }
    if (change.added) {
      write_count(change.added->size(), WOULD_ADD_ONE, WOULD_ADD_COUNT, out);
    }
  }
  if (change.unchanged && !change.unchanged->empty()) {
    write_count(change.unchanged->size(), UNCHANGED_ONE, UNCHANGED, out);
  }
}

void request_frame::report(const told_change& change) {
  if (request_.foresee) return;
  if (change.restores) log() << RESTORED;
  if (change.removed) write_count(change.removed_count, REMOVED_ONE, REMOVED, log());
  if (change.replaced && !change.replaced->empty()) {
    write_count(change.replaced->size(), REPLACED_ONE, REPLACED, log());
  }
}

void request_frame::write_counts(const terminal_counts& counts) {
  if (!request_.settings.err_is_terminal) return;
  log().flush();
  if (counts.replaced) {
    write_message(request_.err, ADDED_REPLACED_REFUSED, counts.added, *counts.replaced,
                  counts.refused);
  } else {
    write_message(request_.err, ADDED_REFUSED, counts.added, counts.refused);
  }
}

}  // namespace bulk_users
