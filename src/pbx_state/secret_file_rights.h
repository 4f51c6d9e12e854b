// The rights of a file with secrets that the tool creates.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace bulk_users {

/// Mode of a file with secrets the tool creates: root writes, Asterisk's
/// group reads, nobody else.
inline constexpr mode_t SECRET_FILE_MODE = 0640;

/// The value of `rungroup` in [options] of asterisk.conf's text, as
/// Asterisk reads it with what it includes from `config_dir`; empty where
/// it sets none.
std::string run_group_setting(std::string_view asterisk_conf_text, const std::string& config_dir);

/// The group Asterisk runs as: `rungroup` in [options] of `asterisk_conf`
/// where that names a known group, else the group of `config_dir` (where
/// Asterisk's account was given the files); -1 where neither is found.
gid_t asterisk_run_group(const std::string& asterisk_conf, const std::string& config_dir);

/// Asterisk's account as asterisk.conf's [options] names it (runuser,
/// rungroup); `named` false where it names no rungroup Asterisk could be
/// told by.
struct asterisk_account {
  bool named = false;
  std::string group_name;
  gid_t group = static_cast<gid_t>(-1);
  uid_t user = static_cast<uid_t>(-1);  ///< -1 where runuser names none known
};
asterisk_account asterisk_account_of(const std::string& asterisk_conf);

/// True where that account can read a file of `st`'s owner, group and mode.
bool asterisk_can_read(const asterisk_account& account, const struct stat& st);

/// The name of group `gid`, else its number.
std::string group_name_of(gid_t gid);

/// Gives the new file open at `fd` SECRET_FILE_MODE and Asterisk's group,
/// its owner staying the tool's user (root); 0, or -1 with the file left
/// private to its owner.
[[nodiscard]] int give_secret_file_rights(int fd, const std::string& asterisk_conf,
                                          const std::string& config_dir);

}  // namespace bulk_users
