#include "run_control/run_control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string_view>

#include "common/constants.h"
#include "common/fd_stream.h"
#include "common/file_io.h"
#include "common/messages.h"
#include "common/text.h"
#include "config_output/pjsip_wizard.h"
#include "config_output/section_export.h"
#include "config_output/section_format.h"
#include "config_output/section_reading.h"
#include "config_output/section_rewrite.h"
#include "config_output/section_writer.h"
#include "extension_sources/number_range.h"
#include "extension_sources/upload_import.h"
#include "pbx_state/config_index.h"
#include "pbx_state/existing_numbers.h"
#include "pbx_state/pbx_view.h"
#include "pbx_state/request_journal.h"
#include "run_control/run_log.h"

namespace bulk_users {
namespace {

void print_usage(const std::string& program, std::ostream& out) {
  out << "\n------------------------version " << VERSION << "----------------------------\n"
      << "Usage 1:" << program << "  inputfile \n"
      << "Usage 2 :" << program << " Extensions-start-number numbers dail-rule  [ password ]\n"
      << "notice:[passowrd] is option( choice)\n"
      << std::string(72, '-') << "\n\n";
}

// A count, with the singular text for one.
void print_count(std::size_t count, std::string_view one, std::string_view many,
                 std::ostream& out) {
  if (count == 1) {
    out << one;
  } else {
    out << count << many;
  }
}

pbx_files files_of(const run_paths& paths) {
  return {paths.users_config_file, paths.users_conf_file, paths.user_config_general_file,
          paths.temp_users_number_file};
}

// The one start-up of every mode that reads the PBX: the run lock, then the
// view. `on_locked` runs once the lock is held, before anything is read. A
// person at a terminal is told when the request has to wait.
int start_up(
    const run_paths& paths, view_use use, std::ostream& log, std::ostream& lock_messages,
    std::ostream& err, pbx_view& view, const std::function<void()>& on_locked = [] {}) {
  const bool changes = use == view_use::run || use == view_use::rewrite;
  const lock_mode mode = changes ? lock_mode::exclusive : lock_mode::shared;
  std::ostream* waiting = paths.err_is_terminal ? &err : nullptr;
  if (view.lock.take(paths.run_lock_file, mode, paths.lock_wait, lock_messages, waiting) != 0) {
    return -1;
  }
  on_locked();
  return read_pbx_view(files_of(paths), use, log, view);
}

mode_outcome import_mode(const std::vector<std::string>& words, const run_paths& paths,
                         mode_context& ctx) {
  // A second word is taken and ignored.
  return import_upload_file(words[1], {paths.upload_dir, paths.converter, paths.who}, ctx);
}

mode_outcome range_mode(const std::vector<std::string>& words, const run_paths&,
                        mode_context& ctx) {
  std::optional<std::string> password;
  if (words.size() == 5) password = words[4];
  return generate_number_range(words[1], words[2], words[3], password, ctx);
}

// The modes of a request, by how many words follow the program name: a
// run and its check choose by this one table.
struct request_mode {
  std::size_t fewest_words;
  std::size_t most_words;
  mode_outcome (*run)(const std::vector<std::string>&, const run_paths&, mode_context&);
};

constexpr request_mode REQUEST_MODES[] = {
    {1, 2, import_mode},
    {3, 4, range_mode},
};

// The mode of `words` (the program name first), or null for the usage text.
const request_mode* mode_of(const std::vector<std::string>& words) {
  const std::size_t count = words.size() - 1;
  for (const request_mode& mode : REQUEST_MODES) {
    if (count >= mode.fewest_words && count <= mode.most_words) return &mode;
  }
  return nullptr;
}

config_source source_of(const run_paths& paths, const pbx_view& view) {
  return {paths.users_conf_file, view.config, ""};
}

// The end of a request that changed the configuration: its sections reach
// the disk, then the derived PJSIP file follows them, then the report.
// Success is claimed only once all of that holds.
int commit_sections(section_writer& writer) { return writer.flush_appended_sections(); }

int refresh_derived(const section_writer& writer, const run_paths& paths, const pbx_view& view,
                    std::ostream& log) {
  if (!writer.appended()) return 0;  // nothing changed: the file stays as it is
  return refresh_pjsip_wizard_file(source_of(paths, view), paths.pjsip_wizard_file, log);
}

// What the request appended, for --undo; only the last request is kept.
// Without it the request stands, and only an undo of it is refused.
void record_appended(const section_writer& writer, const run_paths& paths, const pbx_view& view,
                     std::ostream& log) {
  const struct stat& config = view.config.identity();
  const request_journal journal{config.st_dev,
                                config.st_ino,
                                writer.size_before(),
                                writer.size_now(),
                                writer.appended_digest(),
                                writer.appended_numbers()};
  if (record_request(paths.journal_file, journal) != 0) {
    log << CANNOT_WRITE_FILE_BEFORE << paths.journal_file << CHECK_IT_AFTER;
  }
}

// The report follows the last append alone: where it failed, its cause is
// the report, whether or not earlier ones were added; a request that added
// nothing is no success, whatever the reason.
int write_run_report(const section_writer& writer, std::ostream& log) {
  if (writer.last_result() != 0) {
    log << REPORT_FAILURE;
    return EXIT_FAILED;
  }
  log << (writer.appended() ? REPORT_SUCCESS : REPORT_NOTHING_ADDED);
  return writer.appended() ? EXIT_SUCCEEDED : EXIT_FAILED;
}

// What every request that changes the PBX begins with: the run log, and
// the view of the PBX under the exclusive lock.
struct request_frame {
  explicit request_frame(const run_paths& paths)
      : log_file(open_run_log(paths.run_log_file, paths.run_lock_file)) {}
  std::optional<fd_streambuf> log_file;
  std::optional<tee_streambuf> mirror;
  std::optional<std::ostream> log;
  pbx_view view;
};

int begin_request(const run_paths& paths, std::ostream& out, std::ostream& err,
                  request_frame& frame, view_use use = view_use::run) {
  // Every line is appended, so a request that waits or fails beside a run
  // in progress adds its line without overwriting the other's.
  if (!frame.log_file) {
    out << FILE_NOT_OPEN_BEFORE << paths.run_log_file << FILE_NOT_OPEN_AFTER;
    return EXIT_FAILED;
  }
  // At a terminal the person sees what the web page would: the run log.
  if (paths.err_is_terminal) frame.mirror.emplace(&*frame.log_file, err.rdbuf());
  frame.log.emplace(frame.mirror ? static_cast<std::streambuf*>(&*frame.mirror) : &*frame.log_file);
  // The lock is held until the run ends: the settings, the numbers read,
  // the cap and every append belong to one view of the PBX. Only its holder
  // empties the log, so the lines of a run in progress are never erased.
  // An append-only log keeps its earlier lines; this run's still end it.
  const auto empty_log = [&] {
    best_effort(::ftruncate(frame.log_file->fd(), 0));
    remove_leftover_replacements(paths.journal_file);  // of a killed run
  };
  return start_up(paths, use, *frame.log, *frame.log, err, frame.view, empty_log);
}

// Success is what the web page shows: it holds only once the log says so.
int end_request(request_frame& frame, int status) {
  frame.log->flush();
  return status == 0 && !frame.log_file->failed() ? EXIT_SUCCEEDED : EXIT_FAILED;
}

// At a terminal a request ends with its counts, after its report.
void print_counts(const run_paths& paths, std::ostream& log, std::ostream& err, std::size_t added,
                  int refused) {
  if (!paths.err_is_terminal) return;
  log.flush();
  err << added << ADDED_AFTER << refused << REFUSED_AFTER;
}

int run_request(const std::vector<std::string>& words, const run_paths& paths, std::ostream& out,
                std::ostream& err, const random_bytes_source& random) {
  request_frame frame(paths);
  if (begin_request(paths, out, err, frame) != 0) return EXIT_FAILED;
  std::ostream& log = *frame.log;
  pbx_view& view = frame.view;
  const request_mode* mode = mode_of(words);
  if (mode == nullptr) {
    print_usage(words[0], out);
    return EXIT_FAILED;
  }
  random_pool pool(random);
  section_writer writer(view.config, view.tpl, out, paths.asterisk_conf_file);
  const secret_source draw_secret = [&](std::string& secret) {
    return make_random_password(pool, secret, log);
  };
  mode_context ctx{view.numbers, writer, log, out, &draw_secret};
  if (paths.err_is_terminal) ctx.terminal = &err;
  if (mode->run(words, paths, ctx) == mode_outcome::stopped) return EXIT_FAILED;
  if (commit_sections(writer) == 0 && writer.appended()) record_appended(writer, paths, view, log);
  if (refresh_derived(writer, paths, view, log) != 0) return EXIT_FAILED;
  const int status = write_run_report(writer, log);
  print_counts(paths, log, err, static_cast<std::size_t>(writer.appended_count()), ctx.refused);
  return end_request(frame, status);
}

// What a run's start-up needs beyond the files the view reads, tested
// without writing; the line the run would write where it would fail.
int foresee_run_files(const run_paths& paths, std::ostream& out) {
  if (!run_log_could_be_opened(paths.run_log_file)) {
    out << FILE_NOT_OPEN_BEFORE << paths.run_log_file << FILE_NOT_OPEN_AFTER;
    return EXIT_FAILED;
  }
  struct stat st;
  if (::lstat(paths.temp_users_number_file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    out << NUMBER_LIST_FAILURE;
    return EXIT_FAILED;
  }
  return EXIT_SUCCEEDED;
}

// Stands in for the section writer in a check: it lists what a run would
// add and the text it would append, writes nothing and draws no secret.
class addition_list final : public extension_sink {
 public:
  explicit addition_list(const settings_template& tpl) : tpl_(tpl) {}
  int append_extension_section(const extension_record& given, section_form form) override {
    numbers.push_back(given[FIELD_NUMBER]);
    extension_record record = given;
    if (reads_as_empty(record[FIELD_SECRET])) record[FIELD_SECRET] = "drawn";  // as a run draws one
    text += form == section_form::full ? format_full_section(record)
                                       : format_template_section(record, tpl_);
    return 0;
  }
  std::vector<std::string> numbers;
  std::string text;

 private:
  const settings_template& tpl_;
};

// What the derived PJSIP file would carry after the request, where there is one.
void foresee_derived_file(const run_paths& paths, const pbx_view& view,
                          const addition_list& additions, std::ostream& out) {
  struct stat st;
  if (additions.numbers.empty() || ::lstat(paths.pjsip_wizard_file.c_str(), &st) != 0) return;
  const config_source source{paths.users_conf_file, view.config, additions.text};
  std::string text;
  pjsip_carriage carriage;
  if (write_pjsip_wizard(source, text, carriage) == 0) {
    print_count(static_cast<std::size_t>(carriage.carried), WOULD_CARRY_ONE, WOULD_CARRY_AFTER,
                out);
  }
}

// The same start-up and mode as a run, from the same files, with the run
// log on standard output and a list in place of the writer.
int run_check(const std::vector<std::string>& words, const run_paths& paths, std::ostream& out,
              std::ostream& err) {
  std::vector<std::string> request = {words[0]};
  request.insert(request.end(), words.begin() + 2, words.end());
  pbx_view view;
  addition_list additions(view.tpl);
  int status = foresee_run_files(paths, out);
  if (status == 0) status = start_up(paths, view_use::check, out, err, err, view);
  const request_mode* mode = mode_of(request);
  if (status == 0 && mode == nullptr) {
    print_usage(words[0], out);
    status = EXIT_FAILED;
  }
  if (status == 0) {
    std::ostream traces(nullptr);  // a run's stdout traces are not shown
    mode_context ctx{view.numbers, additions, out, traces};
    if (mode->run(request, paths, ctx) == mode_outcome::stopped) status = EXIT_FAILED;
  }
  for (const auto& number : additions.numbers) out << WOULD_ADD_BEFORE << number << WOULD_ADD_AFTER;
  if (additions.numbers.size() == 1) {
    out << WOULD_ADD_ONE;
  } else {
    out << additions.numbers.size() << WOULD_ADD_COUNT_AFTER;
  }
  if (status == EXIT_SUCCEEDED) foresee_derived_file(paths, view, additions, out);
  // As the run: a request that would add nothing would not succeed.
  return status == EXIT_SUCCEEDED && additions.numbers.empty() ? EXIT_FAILED : status;
}

// The exports print every secret: for root's own eyes, never for an
// account that root runs the tool on behalf of.
bool may_export(const run_paths& paths, std::ostream& err) {
  if (paths.who.is_root) return true;
  err << ONLY_ROOT_EXPORTS;
  return false;
}

int run_export(const std::vector<std::string>&, const run_paths& paths, std::ostream& out,
               std::ostream& err, const random_bytes_source&) {
  if (!may_export(paths, err)) return EXIT_FAILED;
  pbx_view view;
  if (start_up(paths, view_use::export_, err, err, err, view) != 0) return EXIT_FAILED;
  return export_extensions(source_of(paths, view), out, err);
}

int run_export_pjsip(const std::vector<std::string>&, const run_paths& paths, std::ostream& out,
                     std::ostream& err, const random_bytes_source&) {
  if (!may_export(paths, err)) return EXIT_FAILED;
  pbx_view view;
  if (start_up(paths, view_use::export_, err, err, err, view) != 0) return EXIT_FAILED;
  return export_pjsip_wizard(source_of(paths, view), out, err);
}

// The files that follow every change of the configuration: the number
// list, as every start rebuilds it, and the derived PJSIP file.
int follow_change(const run_paths& paths, const pbx_view& view, std::ostream& log) {
  existing_numbers numbers;
  std::ostringstream list_message;  // the next start says it again
  best_effort(read_existing_numbers(paths.users_conf_file, view.config,
                                    paths.temp_users_number_file, numbers, list_message,
                                    number_cap::none));
  return refresh_pjsip_wizard_file(source_of(paths, view), paths.pjsip_wizard_file, log);
}

// Cuts off what the last request appended, where the configuration still
// ends with exactly that.
int undo_request(const std::vector<std::string>&, const run_paths& paths, std::ostream& out,
                 std::ostream& err, const random_bytes_source&) {
  request_frame frame(paths);
  if (begin_request(paths, out, err, frame, view_use::rewrite) != 0) return EXIT_FAILED;
  std::ostream& log = *frame.log;
  int removed = 0;
  switch (undo_last_request(frame.view.config, paths.journal_file, removed)) {
    case undo_outcome::no_request:
      log << NOTHING_TO_UNDO;
      return end_request(frame, EXIT_FAILED);
    case undo_outcome::changed:
      log << CHANGED_SINCE_REQUEST;
      return end_request(frame, EXIT_FAILED);
    case undo_outcome::changed_meanwhile:
      log << CONFIG_CHANGED_MEANWHILE;
      return end_request(frame, EXIT_FAILED);
    case undo_outcome::cannot_write:
      log << CANNOT_REWRITE_CONFIG;
      return end_request(frame, EXIT_FAILED);
    case undo_outcome::undone:
      break;
  }
  if (follow_change(paths, frame.view, log) != 0) return end_request(frame, EXIT_FAILED);
  print_count(static_cast<std::size_t>(removed), REMOVED_ONE, REMOVED_AFTER, log);
  return end_request(frame, EXIT_SUCCEEDED);
}

// What a remove or a replace works from: the configuration's bytes and
// where each section stands in them, read as Asterisk reads them.
struct rewrite_base {
  std::string text;
  asterisk_config config;
  std::optional<config_index> index;
};

int read_rewrite_base(const run_paths& paths, pbx_view& view, rewrite_base& base,
                      std::ostream& log) {
  std::string read_from;
  std::string failed;
  if (view.config.read_contents(base.text) != 0) failed = view.config.path();
  if (failed.empty() &&
      read_as_asterisk(source_of(paths, view), base.config, read_from, failed) == 0) {
    base.index.emplace(base.config, static_cast<off_t>(base.text.size()));
    return 0;
  }
  log << CANNOT_READ_BEFORE << (failed.empty() ? view.config.path() : failed) << CHECK_IT_AFTER;
  return -1;
}

// Why a rewrite could not be made, on the line before the failure.
void log_rewrite_refusal(const rewrite_refusal& refusal, std::ostream& log) {
  switch (refusal.why) {
    case rewrite_refusal::cause::other_link:
      log << REWRITE_OTHER_LINK;
      break;
    case rewrite_refusal::cause::append_only:
      log << REWRITE_APPEND_ONLY;
      break;
    case rewrite_refusal::cause::system:
      log << std::strerror(refusal.error) << SYSTEM_CAUSE_AFTER;
      break;
    case rewrite_refusal::cause::none:
      break;
  }
}

// The new configuration, put in place whole; the journal goes with the
// old one, since an undo only ever cuts an append.
int commit_rewrite(const section_rewrite& rewrite, const run_paths& paths, pbx_view& view,
                   std::ostream& log) {
  if (!rewrite.changes()) return 0;
  if (view.config.fd() < 0 && view.config.open_for_append(paths.asterisk_conf_file) < 0) {
    log << CANNOT_REWRITE_CONFIG;
    return -1;
  }
  switch (view.config.replace_contents(rewrite.new_text())) {
    case replace_outcome::replaced:
      break;
    case replace_outcome::changed_meanwhile:
      log << CONFIG_CHANGED_MEANWHILE;
      return -1;
    case replace_outcome::failed:
      log_rewrite_refusal(view.config.refusal(), log);
      log << CANNOT_REWRITE_CONFIG;
      return -1;
  }
  best_effort(clear_request_journal(paths.journal_file));
  return follow_change(paths, view, log);
}

int remove_request(const std::vector<std::string>& words, const run_paths& paths, std::ostream& out,
                   std::ostream& err, const random_bytes_source&) {
  if (words.size() < 3) {
    print_usage(words[0], out);
    return EXIT_FAILED;
  }
  request_frame frame(paths);
  if (begin_request(paths, out, err, frame, view_use::rewrite) != 0) return EXIT_FAILED;
  std::ostream& log = *frame.log;
  std::vector<std::string> numbers;
  rewrite_base base;
  if (numbers_of_words({words.begin() + 2, words.end()}, numbers, log) != 0 ||
      read_rewrite_base(paths, frame.view, base, log) != 0) {
    return end_request(frame, EXIT_FAILED);
  }
  section_rewrite rewrite(base.text, *base.index, frame.view.tpl);
  rewrite.remove_numbers(numbers, log);
  if (commit_rewrite(rewrite, paths, frame.view, log) != 0) return end_request(frame, EXIT_FAILED);
  print_count(rewrite.removed().size(), REMOVED_ONE, REMOVED_AFTER, log);
  return end_request(frame, rewrite.removed().empty() ? EXIT_FAILED : EXIT_SUCCEEDED);
}

int replace_request(const std::vector<std::string>& words, const run_paths& paths,
                    std::ostream& out, std::ostream& err, const random_bytes_source& random) {
  if (words.size() != 3) {
    print_usage(words[0], out);
    return EXIT_FAILED;
  }
  request_frame frame(paths);
  if (begin_request(paths, out, err, frame, view_use::rewrite) != 0) return EXIT_FAILED;
  std::ostream& log = *frame.log;
  pbx_view& view = frame.view;
  rewrite_base base;
  if (load_settings_template(paths.user_config_general_file, view.tpl, log) != 0 ||
      read_rewrite_base(paths, view, base, log) != 0) {
    return end_request(frame, EXIT_FAILED);
  }
  section_rewrite rewrite(base.text, *base.index, view.tpl);
  random_pool pool(random);
  const secret_source draw_secret = [&](std::string& secret) {
    return make_random_password(pool, secret, log);
  };
  mode_context ctx{view.numbers, rewrite, log, out, &draw_secret};
  if (paths.err_is_terminal) ctx.terminal = &err;
  if (import_upload_file(words[2], {paths.upload_dir, paths.converter, paths.who}, ctx) ==
      mode_outcome::stopped) {
    return end_request(frame, EXIT_FAILED);
  }
  if (commit_rewrite(rewrite, paths, view, log) != 0) return end_request(frame, EXIT_FAILED);
  const bool changed = rewrite.changes();
  log << (changed ? REPORT_SUCCESS : REPORT_NOTHING_ADDED);
  print_counts(paths, log, err, rewrite.added().size() + rewrite.replaced().size(), ctx.refused);
  return end_request(frame, changed ? EXIT_SUCCEEDED : EXIT_FAILED);
}

// What a remove or a replace would change, from the same files, with the
// run log on standard output; nothing is written.
void print_would(const std::vector<std::string>& numbers, std::string_view before,
                 std::ostream& out) {
  for (const std::string& number : numbers) out << before << number << WOULD_ADD_AFTER;
}

int check_rewrite(const std::vector<std::string>& words, const run_paths& paths, std::ostream& out,
                  std::ostream& err) {
  const bool removes = words[2] == "--remove";
  if (words.size() < 4 || (!removes && words.size() != 4)) {
    print_usage(words[0], out);
    return EXIT_FAILED;
  }
  pbx_view view;
  rewrite_base base;
  if (start_up(paths, view_use::check_rewrite, out, err, err, view) != 0 ||
      (!removes && load_settings_template(paths.user_config_general_file, view.tpl, out) != 0) ||
      read_rewrite_base(paths, view, base, out) != 0) {
    return EXIT_FAILED;
  }
  section_rewrite rewrite(base.text, *base.index, view.tpl);
  if (removes) {
    std::vector<std::string> numbers;
    if (numbers_of_words({words.begin() + 3, words.end()}, numbers, out) != 0) return EXIT_FAILED;
    rewrite.remove_numbers(numbers, out);
    print_would(rewrite.removed(), WOULD_REMOVE_BEFORE, out);
    print_count(rewrite.removed().size(), WOULD_REMOVE_ONE, WOULD_REMOVE_COUNT_AFTER, out);
    return rewrite.changes() ? EXIT_SUCCEEDED : EXIT_FAILED;
  }
  std::ostream traces(nullptr);  // a run's stdout traces are not shown
  mode_context ctx{view.numbers, rewrite, out, traces};
  const bool stopped = import_upload_file(words[3], {paths.upload_dir, paths.converter, paths.who},
                                          ctx) == mode_outcome::stopped;
  print_would(rewrite.replaced(), WOULD_REPLACE_BEFORE, out);
  print_would(rewrite.added(), WOULD_ADD_BEFORE, out);
  print_count(rewrite.replaced().size(), WOULD_REPLACE_ONE, WOULD_REPLACE_COUNT_AFTER, out);
  print_count(rewrite.added().size(), WOULD_ADD_ONE, WOULD_ADD_COUNT_AFTER, out);
  return !stopped && rewrite.changes() ? EXIT_SUCCEEDED : EXIT_FAILED;
}

int show_help(const std::vector<std::string>& words, const run_paths&, std::ostream& out,
              std::ostream&, const random_bytes_source&) {
  out << HELP_USAGE_BEFORE << words[0] << HELP_UPLOAD_AFTER << words[0] << HELP_RANGE_AFTER
      << OPTIONS_TEXT;
  return EXIT_SUCCEEDED;
}

int show_version(const std::vector<std::string>&, const run_paths&, std::ostream& out,
                 std::ostream&, const random_bytes_source&) {
  out << "bulk_users " << PACKAGE_VERSION << "\n";
  return EXIT_SUCCEEDED;
}

int check_request(const std::vector<std::string>& words, const run_paths& paths, std::ostream& out,
                  std::ostream& err, const random_bytes_source&) {
  if (words.size() >= 3 && (words[2] == "--remove" || words[2] == "--replace")) {
    return check_rewrite(words, paths, out, err);
  }
  return run_check(words, paths, out, err);
}

using option_action = int (*)(const std::vector<std::string>&, const run_paths&, std::ostream&,
                              std::ostream&, const random_bytes_source&);

// Options, as the first word only.
struct option {
  std::string_view word;
  option_action action;
};

constexpr option OPTIONS[] = {
    {"--help", show_help},        {"--version", show_version},          {"--check", check_request},
    {"--export", run_export},     {"--export-pjsip", run_export_pjsip}, {"--undo", undo_request},
    {"--remove", remove_request}, {"--replace", replace_request},
};

}  // namespace

run_paths fixed_run_paths() {
  run_paths paths;
  paths.run_log_file = RUN_LOG_FILE;
  paths.asterisk_conf_file = ASTERISK_CONF_FILE;
  paths.user_config_general_file = USER_CONFIG_GENERAL_FILE;
  paths.users_config_file = USERS_CONFIG_FILE;
  paths.users_conf_file = USERS_CONF_FILE;
  paths.pjsip_wizard_file = DERIVED_PJSIP_FILE;
  paths.temp_users_number_file = TEMP_USERS_NUMBER_FILE;
  paths.run_lock_file = RUN_LOCK_FILE;
  paths.journal_file = REQUEST_JOURNAL_FILE;
  paths.upload_dir = UPLOAD_DIR;
  return paths;
}

void write_standard_output(std::string_view text, int fd, bool terminal) {
  std::string shown;
  if (terminal) {
    append_shown_on_terminal(text, shown);
    text = shown;
  }
  (void)write_all(fd, text);  // nobody reads on: the run's result stands
}

int run_bulk_users(const std::vector<std::string>& words, const run_paths& paths, std::ostream& out,
                   std::ostream& err, const random_bytes_source& random) {
  const std::string_view first = words.size() > 1 ? std::string_view(words[1]) : "";
  // Help and the version are for anyone; everything else needs root's rights.
  if (first == "--help") return show_help(words, paths, out, err, random);
  if (first == "--version") return show_version(words, paths, out, err, random);
  if (!paths.as_root) {
    err << ONLY_ROOT_RUNS;
    return EXIT_FAILED;
  }
  for (const option& o : OPTIONS) {
    if (first == o.word) return o.action(words, paths, out, err, random);
  }
  return run_request(words, paths, out, err, random);
}

}  // namespace bulk_users
