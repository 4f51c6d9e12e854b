// An upload or a number range, appended to the configuration.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "common/constants.h"
#include "common/messages.h"
#include "config_output/section_format.h"
#include "config_output/section_writer.h"
#include "extension_sources/number_range.h"
#include "extension_sources/upload_import.h"
#include "pbx_state/request_journal.h"
#include "run_control/modes.h"
#include "run_control/run_log.h"

namespace bulk_users {
namespace {

mode_outcome import_mode(const request& r, mode_context& ctx) {
  // A second word is taken and ignored.
  const upload_location where = upload_location_of(r);
  return import_upload_file(r.words[1], where, ctx);
}

// A password given as "-" is the first line of standard input: a command
// line is every local account's to read in /proc.
constexpr std::string_view PASSWORD_FROM_INPUT = "-";
constexpr std::size_t MOST_PASSWORD_INPUT = 4096;

int read_password_line(int fd, std::string& password) {
  password.clear();
  char c = 0;
  while (password.size() < MOST_PASSWORD_INPUT) {
    const ssize_t n = ::read(fd, &c, 1);  // byte by byte: nothing past the line is taken
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    password += c;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return fd >= 0 && !password.empty() && password.size() < MOST_PASSWORD_INPUT ? 0 : -1;
}

mode_outcome range_mode(const request& r, mode_context& ctx) {
  std::optional<std::string> password;
  if (r.words.size() == 5) password = r.words[4];
  if (password == PASSWORD_FROM_INPUT &&
      read_password_line(r.settings.password_input, *password) != 0) {
    ctx.log << PASSWORD_INPUT_FAILURE;
    return mode_outcome::stopped;
  }
  return generate_number_range(r.words[1], r.words[2], r.words[3], password, ctx);
}

// The sources of an addition, by how many words follow the program name.
struct addition_source {
  std::size_t fewest_words;
  std::size_t most_words;
  mode_outcome (*run)(const request&, mode_context&);
};

constexpr addition_source ADDITION_SOURCES[] = {
    {1, 2, import_mode},
    {3, 4, range_mode},
};

const addition_source* source_of(const request& r) {
  const std::size_t count = r.words.size() - 1;
  for (const addition_source& source : ADDITION_SOURCES) {
    if (count >= source.fewest_words && count <= source.most_words) return &source;
  }
  return nullptr;
}

void write_legacy_usage(const request& r) {
  write_message(r.out, LEGACY_USAGE, VERSION, r.words[0], r.words[0]);
}

// Stands in for the section writer in a check: it lists what a run would
// add and the text it would append, and writes nothing.
class addition_list final : public extension_sink {
 public:
  explicit addition_list(const settings_template& tpl) : tpl_(tpl) {}
  int append_extension_section(const extension_record& record, section_form form) override {
    numbers.push_back(record[FIELD_NUMBER]);
    text += format_section(record, form, tpl_);
    return 0;
  }
  std::vector<std::string> numbers;
  std::string text;

 private:
  const settings_template& tpl_;
};

// What a run's start-up needs beyond the files the view reads, tested
// without writing; the line the run would write where it would fail.
step foresee_run_files(const run_paths& paths, std::ostream& out) {
  if (!run_log_could_be_opened(paths.run_log_file)) {
    write_message(out, FILE_NOT_OPEN, paths.run_log_file);
    return step::stopped;
  }
  struct stat st;
  if (::lstat(paths.temp_users_number_file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    out << NUMBER_LIST_FAILURE;
    return step::stopped;
  }
  return step::done;
}

// What the request appended, for --undo; only the last request is kept.
request_journal journal_of(const section_writer& writer, request_frame& frame) {
  const struct stat& config = frame.view().config.identity();
  return {config.st_dev,
          config.st_ino,
          writer.size_before(),
          writer.size_now(),
          writer.appended_digest(),
          writer.appended_numbers()};
}

// The report follows the last append alone: where it failed, its cause is
// the report, whether or not earlier ones were added; a request that added
// nothing is no success, whatever the reason.
std::string_view run_report_of(const section_writer& writer) {
  if (writer.last_result() != 0) return REPORT_FAILURE;
  return writer.appended() ? REPORT_SUCCESS : REPORT_NOTHING_ADDED;
}

mode_result append_additions(const request& r, request_frame& frame,
                             const addition_source& source) {
  std::ostream& log = frame.log();
  pbx_view& view = frame.view();
  random_pool pool(r.random);
  section_writer writer(view.config, view.tpl, r.out, r.paths.asterisk_conf_file);
  const secret_source draw_secret = [&](std::string& secret) {
    return make_random_password(pool, secret, log);
  };
  configured_facts facts(frame.model());
  mode_context ctx{view.numbers, writer, log, r.out, &draw_secret};
  ctx.facts = &facts;
  ctx.tpl = &view.tpl;
  if (r.settings.err_is_terminal) ctx.terminal = &r.err;
  if (source.run(r, ctx) == mode_outcome::stopped) return EXIT_FAILED;
  write_no_manager_logins(ctx);
  config_change change;
  if (writer.flush_appended_sections() == 0 && writer.appended()) {
    change.appended_journal = journal_of(writer, frame);
  }
  // What reached the file is what it now holds past the bytes read.
  if (writer.appended()) change.appended = writer.appended_text();
  change.changed = writer.appended();
  change.relist = false;
  change.closing = run_report_of(writer);
  change.counts.emplace();
  change.counts->added = static_cast<std::size_t>(writer.appended_count());
  change.counts->refused = ctx.refused.size();
  request_changes changes;
  changes.added = writer.appended_numbers();
  changes.refused = std::move(ctx.refused);
  changes.nothing_to_do = writer.last_result() == 0 && !writer.appended();
  const bool added = writer.last_result() == 0 && writer.appended();
  mode_result result(added ? EXIT_SUCCEEDED : EXIT_FAILED, std::move(changes));
  result.change = std::move(change);
  return result;
}

// The same start-up and source as a run, from the same files, with the
// run log on standard output and a list in place of the writer. The
// count is told whatever stopped the request, as its run would add none.
mode_result foresee_additions(const request& r, request_frame& frame,
                              const addition_source* source) {
  std::ostream& out = r.out;
  bool going = true;
  if (source == nullptr) {
    write_legacy_usage(r);
    going = false;
  }
  pbx_view& view = frame.view();
  addition_list additions(view.tpl);
  configured_facts facts(frame.model());
  mode_context ctx{view.numbers, additions, out, frame.traces(), &FORESEEN_SECRET};
  ctx.facts = &facts;
  ctx.tpl = &view.tpl;
  if (going) going = source->run(r, ctx) == mode_outcome::completed;
  if (going) write_no_manager_logins(ctx);
  const bool adds = !additions.numbers.empty();
  request_changes changes;
  changes.added = additions.numbers;
  changes.refused = std::move(ctx.refused);
  changes.nothing_to_do = going && !adds;
  // As the run: a request that would add nothing would not succeed.
  mode_result result(going && adds ? EXIT_SUCCEEDED : EXIT_FAILED, std::move(changes));
  result.told.added = std::move(additions.numbers);
  if (going) {
    config_change& change = result.change.emplace();
    change.appended = std::move(additions.text);
    change.changed = adds;
    change.relist = false;
  }
  return result;
}

}  // namespace

int add_request(const request& r) {
  const addition_source* source = source_of(r);
  if (r.foresee) {
    const auto none_would_be_added = [&r] {
      write_count(0, WOULD_ADD_ONE, WOULD_ADD_COUNT, r.out);
    };
    if (foresee_run_files(r.paths, r.out) != step::done) {
      none_would_be_added();
      return EXIT_FAILED;
    }
    return run_in_frame(
        r, view_use::check,
        [&](request_frame& frame) { return foresee_additions(r, frame, source); },
        none_would_be_added);
  }
  return run_in_frame(r, view_use::run, [&](request_frame& frame) -> mode_result {
    if (source == nullptr) {
      write_legacy_usage(r);
      return EXIT_FAILED;
    }
    return append_additions(r, frame, *source);
  });
}

}  // namespace bulk_users
