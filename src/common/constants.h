// Fixed locations and limits shared by every subsystem of bulk_users.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#ifndef BULK_USERS_VERSION
#error "BULK_USERS_VERSION must be set by the build (the package version)"
#endif
#ifndef BULK_USERS_DOS2UNIX
#error "BULK_USERS_DOS2UNIX must be set by the build (the converter's absolute path)"
#endif
#ifndef BULK_USERS_DEFAULT_VMSECRET
#error "BULK_USERS_DEFAULT_VMSECRET must be set by the build (four decimal digits)"
#endif

namespace bulk_users {

/// The PBX's extension configuration, read for numbers in use and appended to.
inline constexpr std::string_view USERS_CONFIG_FILE = "/etc/asterisk/users_extension.conf";
/// Asterisk's users.conf, which includes USERS_CONFIG_FILE: the file that
/// Asterisk reads the extensions through.
inline constexpr std::string_view USERS_CONF_FILE = "/etc/asterisk/users.conf";
/// The PJSIP wizard file kept in step with every request, where it exists.
inline constexpr std::string_view DERIVED_PJSIP_FILE = "/etc/asterisk/users_pjsip_wizard.conf";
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
/// Directory in which the web administration stores upload files.
inline constexpr std::string_view UPLOAD_DIR = "/tmp/";
/// Largest upload the tool reads, in MiB: far above 500 lines of 33 fields
/// of 255 characters, and small enough for /tmp.
inline constexpr long long MAX_UPLOAD_MIB = 64;
inline constexpr long long MAX_UPLOAD_BYTES = MAX_UPLOAD_MIB * 1024 * 1024;

/// The PBX never holds more numbered extensions than this.
inline constexpr int MAX_EXTENSIONS = 500;
/// Width of every text field, stored line and table entry, in characters.
inline constexpr std::size_t FIELD_WIDTH = 255;
/// Fallback voicemail PIN for the vmsecret line (a build setting).
inline constexpr std::string_view DEFAULT_VMSECRET = BULK_USERS_DEFAULT_VMSECRET;
/// Exit statuses: a request that succeeded, one that failed (reported as
/// 255), and an export that left sections out.
inline constexpr int EXIT_SUCCEEDED = 0;
inline constexpr int EXIT_FAILED = -1;
inline constexpr int EXIT_NOT_ALL_EXPORTED = 1;

/// Shown in the usage text, which keeps its own version line.
inline constexpr std::string_view VERSION = "torvix_p62 2014.04.08";
/// The package version, shown by --version.
inline constexpr std::string_view PACKAGE_VERSION = BULK_USERS_VERSION;
/// The line-end converter, by absolute path (a build setting).
inline constexpr std::string_view DOS2UNIX = BULK_USERS_DOS2UNIX;

}  // namespace bulk_users
