// Every path, suffix and mode of a file the tool reads or writes, once.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace bulk_users {

/// The PBX's extension configuration, read for numbers in use and appended to.
inline constexpr std::string_view USERS_CONFIG_FILE = "/etc/asterisk/users_extension.conf";
/// Asterisk's users.conf, which includes USERS_CONFIG_FILE: the file that
/// Asterisk reads the extensions through.
inline constexpr std::string_view USERS_CONF_FILE = "/etc/asterisk/users.conf";
/// The PJSIP wizard file kept in step with every request, where it exists.
inline constexpr std::string_view DERIVED_PJSIP_FILE = "/etc/asterisk/users_pjsip_wizard.conf";
/// The derived mailboxes, for voicemail.conf's users' context to include.
inline constexpr std::string_view DERIVED_VOICEMAIL_FILE = "/etc/asterisk/users_voicemail.conf";
/// The derived manager logins, for manager.conf to include.
inline constexpr std::string_view DERIVED_MANAGER_FILE = "/etc/asterisk/users_manager.conf";
/// The dial plan's settings: [general]'s userscontext holds the users' hints.
inline constexpr std::string_view EXTENSIONS_CONF_FILE = "/etc/asterisk/extensions.conf";
/// The PBX's general extension settings, copied into generated sections.
inline constexpr std::string_view USER_CONFIG_GENERAL_FILE = "/etc/asterisk/users_general.ini";
/// The list of configured numbers, rebuilt at every start and left in place.
inline constexpr std::string_view TEMP_USERS_NUMBER_FILE = "/tmp/users_number";
/// The run lock, where only root can write: every request holds it, and
/// so must anything else that edits the configuration.
inline constexpr std::string_view RUN_LOCK_FILE = "/run/bulk_users.lock";
/// What the last appending request added, for --undo; its directory is
/// root's alone.
inline constexpr std::string_view REQUEST_JOURNAL_FILE = "/var/lib/bulk-users/journal";
/// The run log, whose last line the web administration shows.
inline constexpr std::string_view RUN_LOG_FILE = "/www/log/bulk_users.log";
/// Modes of the run log's directory and of the run log, where the tool makes them.
inline constexpr mode_t RUN_LOG_DIR_MODE = 0755;
inline constexpr mode_t RUN_LOG_MODE = 0644;
/// Asterisk's own settings, which name the group it runs as.
inline constexpr std::string_view ASTERISK_CONF_FILE = "/etc/asterisk/asterisk.conf";
/// Where the system log listens, for the audit line of every change.
inline constexpr std::string_view SYSTEM_LOG_SOCKET = "/dev/log";
/// Directory in which the web administration stores upload files.
inline constexpr std::string_view UPLOAD_DIR = "/tmp/";
/// Every file and directory a request reads or writes: the entry passes
/// the fixed ones, a test its own.
struct pbx_paths {
  std::string run_log_file;
  std::string asterisk_conf_file;  ///< Asterisk's own settings, for its run group
  std::string user_config_general_file;
  std::string users_config_file;
  std::string users_conf_file;       ///< Asterisk's users.conf, which includes the configuration
  std::string pjsip_wizard_file;     ///< the derived PJSIP file, kept where it exists
  std::string voicemail_file;        ///< the derived mailboxes, kept where they exist
  std::string manager_file;          ///< the derived manager logins, kept where they exist
  std::string extensions_conf_file;  ///< the dial plan's settings, for the users' context
  std::string temp_users_number_file;
  std::string run_lock_file;  ///< where only root can write
  std::string journal_file;   ///< the last appending request, for --undo; root's alone
  std::string upload_dir;
  std::string system_log;  ///< the system log's socket, for the audit line; "" for none
};

/// The appliance's fixed paths.
pbx_paths fixed_pbx_paths();

/// The run log's mark, which only this tool sets on a log it made.
inline constexpr const char* RUN_LOG_MARK = "user.bulk_users.run_log";
/// The note of a section whose write may be torn by a kill.
inline constexpr const char* PENDING_SECTION_NOTE = "user.bulk_users.pending";
/// The configuration's backup link, beside it, kept by a rewrite.
inline constexpr std::string_view BACKUP_SUFFIX = ".bak";
/// The journal's directory is made with this mode where it is missing.
inline constexpr mode_t JOURNAL_DIR_MODE = 0700;

}  // namespace bulk_users
