#include "run_control/run_control.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "common/constants.h"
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

// The report follows the last append alone; sections reach the disk before
// success is claimed.
int write_run_report(section_writer& writer, std::ostream& log) {
  if (writer.last_result() == 0) writer.flush_appended_sections();
  log << (writer.last_result() == 0 ? REPORT_SUCCESS : REPORT_FAILURE);
  return writer.last_result();
}

mode_outcome run_mode(const std::vector<std::string>& words, const run_paths& paths,
                      mode_context& ctx) {
  if (words.size() <= 3)
    return import_upload_file(words[1], paths.upload_dir, paths.converter, ctx);
  std::optional<std::string> password;
  if (words.size() == 5) password = words[4];
  return generate_number_range(words[1], words[2], words[3], password, ctx);
}

}  // namespace

run_paths fixed_run_paths() {
  return {std::string(RUN_LOG_DIR),
          std::string(RUN_LOG_FILE),
          std::string(USER_CONFIG_GENERAL_FILE),
          std::string(USERS_CONFIG_FILE),
          std::string(TEMP_USERS_NUMBER_FILE),
          std::string(UPLOAD_DIR)};
}

void make_log_directory(const std::string& dir) {
  for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
       slash = dir.find('/', slash + 1)) {
    ::mkdir(dir.substr(0, slash).c_str(), 0777);
  }
  ::mkdir(dir.c_str(), 0777);
}

int run_bulk_users(const std::vector<std::string>& words, const run_paths& paths, std::ostream& out,
                   const random_bytes_source& random) {
  make_log_directory(paths.run_log_dir);
  std::ofstream log(paths.run_log_file, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!log.is_open()) {
    out << FILE_NOT_OPEN_BEFORE << paths.run_log_file << FILE_NOT_OPEN_AFTER;
    return -1;
  }
  settings_template tpl;
  if (load_settings_template(paths.user_config_general_file, tpl, log) != 0) return -1;
  // Held until the run ends: the numbers read, the cap and every append
  // belong to one view of the PBX.
  run_lock lock;
  if (lock.take(paths.users_config_file, lock_mode::exclusive, paths.lock_wait, log) != 0) {
    return -1;
  }
  existing_numbers numbers;
  if (load_existing_numbers(paths.users_config_file, paths.temp_users_number_file, numbers, log) !=
      0) {
    return -1;
  }
  const std::size_t word_count = words.size() - 1;
  if (word_count < 1 || word_count > 4) {
    print_usage(words[0], out);
    return -1;
  }
  section_writer writer(paths.users_config_file, tpl, out);
  random_pool pool(random);
  mode_context ctx{numbers, writer, log, out, pool};
  if (run_mode(words, paths, ctx) == mode_outcome::stopped) return -1;
  return write_run_report(writer, log);
}

}  // namespace bulk_users
