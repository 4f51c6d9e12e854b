#include "run_control/run_control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string_view>

#include "common/constants.h"
#include "common/fd_stream.h"
#include "common/file_io.h"
#include "config_output/section_export.h"
#include "config_output/section_writer.h"
#include "extension_sources/number_range.h"
#include "extension_sources/upload_import.h"
#include "pbx_state/existing_numbers.h"
#include "pbx_state/settings_template.h"

namespace bulk_users {
namespace {

constexpr std::string_view REPORT_SUCCESS = "Other extensions have been added successfully!\n";
constexpr std::string_view REPORT_FAILURE = "USERS_CONFIG_FILE is not open,fail!\n";

void print_usage(const std::string& program, std::ostream& out) {
  out << "\n------------------------version " << VERSION << "----------------------------\n"
      << "Usage 1:" << program << "  inputfile \n"
      << "Usage 2 :" << program << " Extensions-start-number numbers dail-rule  [ password ]\n"
      << "notice:[passowrd] is option( choice)\n"
      << std::string(72, '-') << "\n\n";
}

constexpr std::string_view OPTIONS_TEXT =
    "Options, as the first word only:\n"
    "  --help                 show this text\n"
    "  --version              show the package version\n"
    "  --check WORDS...       show what the request WORDS would do, changing nothing\n"
    "  --export               write the configured extensions as an upload file\n";

// The run log: opened without following a link or blocking, a regular file
// with one link, so a name planted in a directory the web server can write
// never turns the run against another file. Every line is appended, so a
// request that waits or fails beside a run in progress adds its line
// without overwriting the other's.
std::optional<fd_streambuf> open_run_log(const std::string& path) {
  unique_fd fd = open_single_regular_file(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (!fd.valid()) return std::nullopt;
  return std::optional<fd_streambuf>(std::in_place, std::move(fd));
}

// What a run and a check both learn before the mode, under the run lock:
// the settings, then the numbers in use.
struct pbx_view {
  settings_template tpl;
  run_lock lock;
  existing_numbers numbers;
};

int read_pbx_view(const run_paths& paths, lock_mode mode, const std::string& number_list,
                  std::ostream& log, pbx_view& view) {
  if (load_settings_template(paths.user_config_general_file, view.tpl, log) != 0) return -1;
  // A section that a killed run left torn is cut off first; a check, which
  // changes nothing, reads the file as that cut would leave it.
  off_t read_limit = -1;
  if (mode == lock_mode::exclusive) {
    cut_torn_section(paths.users_config_file);
  } else {
    unique_fd config(::open(paths.users_config_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (config.valid()) read_limit = torn_section_start(config.get());
  }
  return load_existing_numbers(paths.users_config_file, number_list, view.numbers, log, read_limit);
}

bool fits_a_mode(const std::vector<std::string>& words) {
  return words.size() >= 2 && words.size() <= 5;
}

mode_outcome run_mode(const std::vector<std::string>& words, const run_paths& paths,
                      mode_context& ctx) {
  if (words.size() <= 3) return import_upload_file(words[1], paths.upload_dir, paths.converter, ctx);
  std::optional<std::string> password;
  if (words.size() == 5) password = words[4];
  return generate_number_range(words[1], words[2], words[3], password, ctx);
}

// The report follows the last append alone; sections reach the disk before
// success is claimed.
int write_run_report(section_writer& writer, std::ostream& log) {
  if (writer.last_result() == 0) writer.flush_appended_sections();
  log << (writer.last_result() == 0 ? REPORT_SUCCESS : REPORT_FAILURE);
  return writer.last_result();
}

int run_request(const std::vector<std::string>& words, const run_paths& paths, std::ostream& out,
                const random_bytes_source& random) {
  make_log_directory(paths.run_log_dir);
  std::optional<fd_streambuf> log_file = open_run_log(paths.run_log_file);
  if (!log_file) {
    out << FILE_NOT_OPEN_BEFORE << paths.run_log_file << FILE_NOT_OPEN_AFTER;
    return -1;
  }
  std::ostream log(&*log_file);
  pbx_view view;
  // Held until the run ends: the settings, the numbers read, the cap and
  // every append belong to one view of the PBX. Only its holder empties the
  // log, so the lines of a run in progress are never erased.
  if (view.lock.take(paths.users_config_file, lock_mode::exclusive, paths.lock_wait, log) != 0) {
    return -1;
  }
  if (::ftruncate(log_file->fd(), 0) != 0) {
    // An append-only log keeps its earlier lines; this run's still end it.
  }
  if (read_pbx_view(paths, lock_mode::exclusive, paths.temp_users_number_file, log, view) != 0) {
    return -1;
  }
  if (!fits_a_mode(words)) {
    print_usage(words[0], out);
    return -1;
  }
  section_writer writer(paths.users_config_file, view.tpl, out);
  random_pool pool(random);
  mode_context ctx{view.numbers, writer, log, out, pool};
  if (run_mode(words, paths, ctx) == mode_outcome::stopped) return -1;
  return write_run_report(writer, log);
}

// Stands in for the section writer in a check: it lists what a run would
// add, writes nothing and needs no secret.
class addition_list final : public extension_sink {
 public:
  int append_extension_section(const extension_record& record, section_form) override {
    numbers.push_back(record[FIELD_NUMBER]);
    return 0;
  }
  bool takes_secrets() const override { return false; }
  std::vector<std::string> numbers;
};

// The same start-up and mode as a run, from the same files, with the run
// log on standard output and a list in place of the writer.
int run_check(const std::vector<std::string>& words, const run_paths& paths, std::ostream& out,
              std::ostream& err) {
  std::vector<std::string> request = {words[0]};
  request.insert(request.end(), words.begin() + 2, words.end());
  pbx_view view;
  addition_list additions;
  int status = view.lock.take(paths.users_config_file, lock_mode::shared, paths.lock_wait, err);
  if (status == 0) status = read_pbx_view(paths, lock_mode::shared, "", out, view);
  if (status == 0 && !fits_a_mode(request)) {
    print_usage(words[0], out);
    status = -1;
  }
  if (status == 0) {
    std::ostream traces(nullptr);  // a run's stdout traces are not shown
    random_pool no_random([](unsigned char*, std::size_t) { return -1; });
    mode_context ctx{view.numbers, additions, out, traces, no_random};
    if (run_mode(request, paths, ctx) == mode_outcome::stopped) {
      status = -1;
    }
  }
  for (const auto& number : additions.numbers) out << "Would add extension " << number << ".\n";
  out << additions.numbers.size() << " extensions would be added.\n";
  return status;
}

int run_export(const run_paths& paths, std::ostream& out, std::ostream& err) {
  run_lock lock;
  if (lock.take(paths.users_config_file, lock_mode::shared, paths.lock_wait, err) != 0) return -1;
  return export_extensions(paths.users_config_file, out, err);
}

}  // namespace

run_paths fixed_run_paths() {
  run_paths paths;
  paths.run_log_dir = RUN_LOG_DIR;
  paths.run_log_file = RUN_LOG_FILE;
  paths.user_config_general_file = USER_CONFIG_GENERAL_FILE;
  paths.users_config_file = USERS_CONFIG_FILE;
  paths.temp_users_number_file = TEMP_USERS_NUMBER_FILE;
  paths.upload_dir = UPLOAD_DIR;
  return paths;
}

void make_log_directory(const std::string& dir) {
  for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
       slash = dir.find('/', slash + 1)) {
    ::mkdir(dir.substr(0, slash).c_str(), 0777);
  }
  ::mkdir(dir.c_str(), 0777);
}

int run_bulk_users(const std::vector<std::string>& words, const run_paths& paths, std::ostream& out,
                   std::ostream& err, const random_bytes_source& random) {
  const std::string_view first = words.size() > 1 ? std::string_view(words[1]) : "";
  if (first == "--help") {
    print_usage(words[0], out);
    out << OPTIONS_TEXT;
    return 0;
  }
  if (first == "--version") {
    out << "bulk_users " << PACKAGE_VERSION << "\n";
    return 0;
  }
  if (first == "--check") return run_check(words, paths, out, err);
  if (first == "--export") return run_export(paths, out, err);
  return run_request(words, paths, out, random);
}

}  // namespace bulk_users
