#include "pbx_state/pbx_view.h"

#include "common/messages.h"

namespace bulk_users {
namespace {

void report_unrepairable(const std::string& users_config_file, std::ostream& log) {
  write_message(log, UNREPAIRABLE, users_config_file);
}

}  // namespace

int read_pbx_view(const pbx_paths& files, view_use use, std::ostream& log, pbx_view& view) {
  const bool changes = use == view_use::run || use == view_use::rewrite;
  const bool rewrites = use == view_use::rewrite || use == view_use::check_rewrite;
  const config_access access = changes ? config_access::write : config_access::read;
  // A file that cannot be opened is not an empty one: reading it below says so.
  (void)view.config.open(files.users_config_file, access);
  // A section that a killed run left torn is cut off first; a check or an
  // export, which change nothing, read the file as that cut would leave it.
  const bool foresees = use == view_use::check || use == view_use::check_rewrite;
  const int repaired =
      changes ? view.config.repair_torn_section() : view.config.read_as_repaired(foresees);
  if (repaired != 0) {
    report_unrepairable(files.users_config_file, log);
    return -1;
  }
  const bool exports = use == view_use::export_;
  if (!exports && !rewrites &&
      load_settings_template(files.user_config_general_file, view.tpl, log) != 0) {
    return -1;
  }
  // A run or its check reads a configuration not made yet as the empty
  // file the run will create; a reading that only follows what is there
  // needs every file users.conf includes.
  const bool adds = use == view_use::run || use == view_use::check;
  std::string failed;
  if (view.model.read(files.users_conf_file, view.config, adds, failed) != 0) {
    // An unreadable configuration is not an empty one: going on would add
    // numbers that are already configured.
    write_message(log, CANNOT_READ, failed);
    return -1;
  }
  if (exports) return 0;
  std::optional<std::string> list;
  if (changes) list = files.temp_users_number_file;
  const number_cap cap = rewrites ? number_cap::none : number_cap::applies;
  return load_existing_numbers(view.model.config(), list, view.numbers, log, cap);
}

std::string users_context_of(const pbx_paths& paths) {
  const std::string& file = paths.extensions_conf_file;
  const std::string dir = file.substr(0, file.find_last_of('/'));
  const std::string context = asterisk_setting(file, dir, "general", "userscontext");
  return context.empty() ? "default" : context;
}

}  // namespace bulk_users
