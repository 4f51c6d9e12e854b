/*
 * Copies the path constants into the strings of one pbx_paths, without touching the disk or
 * checking that a path exists.
 */
#include "common/fixed_paths.h"


namespace bulk_users {

// A field added to pbx_paths needs its line here too: left out, it compiles and stays an empty
// string.
pbx_paths fixed_pbx_paths() {
  pbx_paths paths;
  paths.run_log_file = RUN_LOG_FILE;
  paths.asterisk_conf_file = ASTERISK_CONF_FILE;
  paths.user_config_general_file = USER_CONFIG_GENERAL_FILE;
  paths.users_config_file = USERS_CONFIG_FILE;
  paths.users_conf_file = USERS_CONF_FILE;
  paths.pjsip_wizard_file = DERIVED_PJSIP_FILE;
  paths.voicemail_file = DERIVED_VOICEMAIL_FILE;
  paths.manager_file = DERIVED_MANAGER_FILE;
  paths.extensions_conf_file = EXTENSIONS_CONF_FILE;
  paths.temp_users_number_file = TEMP_USERS_NUMBER_FILE;
  paths.run_lock_file = RUN_LOCK_FILE;
  paths.journal_file = REQUEST_JOURNAL_FILE;
  // The one value that ends in a slash, "/tmp/".
  paths.upload_dir = UPLOAD_DIR;
  paths.system_log = SYSTEM_LOG_SOCKET;
  return paths;
}

}  // namespace bulk_users
