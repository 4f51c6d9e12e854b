/*
 * Works out which group and user Asterisk runs as, from asterisk.conf and the system's account
 * database, and sets or judges file access by it. Two lookups read the same rungroup option but
 * end differently without a known group: asterisk_run_group falls back to the configuration
 * directory's group, while asterisk_account_of leaves `named` false. give_secret_file_rights
 * builds on the first, and asterisk_can_read takes an account such as the second fills.
 */
#include "pbx_state/secret_file_rights.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <vector>

#include "common/file_layer.h"
#include "pbx_state/asterisk_config.h"

namespace bulk_users {

std::string run_group_setting(std::string_view text, const std::string& config_dir) {
  return asterisk_setting_in(text, config_dir + "/asterisk.conf", config_dir, "options",
                             "rungroup");
}

gid_t asterisk_run_group(const std::string& asterisk_conf, const std::string& config_dir) {
  const std::string dir = asterisk_conf.substr(0, asterisk_conf.find_last_of('/'));
  const std::string name = asterisk_setting(asterisk_conf, dir, "options", "rungroup");
  if (!name.empty()) {
    std::vector<char> buffer(16384);
    group entry;
    group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
      return found->gr_gid;
    }
  }
  // Reached where rungroup is unset and also where it names a group the system does not know.
  struct stat st;
  if (::stat(config_dir.c_str(), &st) == 0) return st.st_gid;
  return static_cast<gid_t>(-1);
}

asterisk_account asterisk_account_of(const std::string& asterisk_conf) {
  asterisk_account account;
  const std::string dir = asterisk_conf.substr(0, asterisk_conf.find_last_of('/'));
  account.group_name = asterisk_setting(asterisk_conf, dir, "options", "rungroup");
  if (account.group_name.empty()) return account;
  std::vector<char> buffer(16384);
  group entry;
  group* found = nullptr;
  if (::getgrnam_r(account.group_name.c_str(), &entry, buffer.data(), buffer.size(), &found) !=
          0 ||
      found == nullptr) {
    // group_name stays filled here while `named` is false, which tells an unknown group from an
    // unset one.
    return account;
  }
  account.named = true;
  account.group = found->gr_gid;
  const std::string user = asterisk_setting(asterisk_conf, dir, "options", "runuser");
  passwd user_entry;
  passwd* user_found = nullptr;
  // The buffer can be used again because the group's number was already copied out of it.
  if (!user.empty() &&
      ::getpwnam_r(user.c_str(), &user_entry, buffer.data(), buffer.size(), &user_found) == 0 &&
      user_found != nullptr) {
    account.user = user_found->pw_uid;
  }
  return account;
}

bool asterisk_can_read(const asterisk_account& account, const struct stat& st) {
  // One class of bits decides, as in the kernel: an owner without the read bit is refused even
  // where the group has it, so mode 0040 owned by the account gives false.
  if (account.user != static_cast<uid_t>(-1) && st.st_uid == account.user) {
    return (st.st_mode & S_IRUSR) != 0;
  }
  if (st.st_gid == account.group) return (st.st_mode & S_IRGRP) != 0;
  return (st.st_mode & S_IROTH) != 0;
}

std::string group_name_of(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry;
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

int give_secret_file_rights(int fd, const std::string& asterisk_conf,
                            const std::string& config_dir) {
  const gid_t group = asterisk_run_group(asterisk_conf, config_dir);
  // The group first: until it is Asterisk's, the bits stay the owner's.
  if (group == static_cast<gid_t>(-1)) return -1;
  return set_owner_and_mode(fd, static_cast<uid_t>(-1), group, SECRET_FILE_MODE);
}

}  // namespace bulk_users
