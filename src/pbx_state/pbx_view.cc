#include "pbx_state/pbx_view.h"

#include <fcntl.h>

#include "common/file_io.h"
#include "common/messages.h"
#include "common/unique_fd.h"
#include "pbx_state/torn_section.h"

namespace bulk_users {
namespace {

void report_unrepairable(const std::string& users_config_file, std::ostream& log) {
  log << UNREPAIRABLE_BEFORE << users_config_file << UNREPAIRABLE_AFTER;
}

// A check cuts nothing, but tells whether the run could.
int foresee_repair(const std::string& users_config_file, off_t& read_limit, std::ostream& log) {
  unique_fd config = open_file(users_config_file, O_RDONLY);
  read_limit = config.valid() ? torn_section_start(config.get()) : -1;
  if (read_limit < 0) return 0;
  if (!open_file(users_config_file, O_RDWR).valid()) {
    report_unrepairable(users_config_file, log);
    return -1;
  }
  return 0;
}

}  // namespace

int read_pbx_view(const pbx_files& files, view_use use, std::ostream& log, pbx_view& view) {
  // A section that a killed run left torn is cut off first; a check or an
  // export, which change nothing, read the file as that cut would leave it.
  switch (use) {
    case view_use::run:
      if (repair_torn_section(files.users_config_file) != 0) {
        report_unrepairable(files.users_config_file, log);
        return -1;
      }
      break;
    case view_use::check:
      if (foresee_repair(files.users_config_file, view.read_limit, log) != 0) return -1;
      break;
    case view_use::export_: {
      unique_fd config = open_file(files.users_config_file, O_RDONLY);
      if (config.valid()) view.read_limit = torn_section_start(config.get());
      return 0;
    }
  }
  if (load_settings_template(files.user_config_general_file, view.tpl, log) != 0) return -1;
  const std::string list = use == view_use::run ? files.temp_users_number_file : "";
  return load_existing_numbers(files.users_config_file, list, view.numbers, log, view.read_limit);
}

}  // namespace bulk_users
