#include "pbx_state/secret_file_rights.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "common/file_layer.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "pbx_state/asterisk_config.h"

namespace bulk_users {
namespace {

// asterisk.conf is small; a larger file is no configuration of Asterisk's.
constexpr std::size_t MAX_ASTERISK_CONF = 1024 * 1024;

// Reached as every file of the configuration directory is: a file that
// is refused names no group.
std::string read_small_file(const std::string& path) {
  trusted_file file;
  std::string text;
  if (open_trusted_file(path, O_RDONLY, file) != 0) return text;
  std::array<char, 8192> buffer;
  for (ssize_t n; text.size() < MAX_ASTERISK_CONF &&
                  (n = ::read(file.fd.get(), buffer.data(), buffer.size())) > 0;) {
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

std::string run_group_setting(std::string_view text, const std::string& config_dir) {
  // Read as Asterisk reads it, from these bytes, with what it includes
  // from `config_dir`; a file that cannot be read adds nothing.
  read_bound bound;
  bound.file = config_dir + "/asterisk.conf";
  bound.contents = text;
  asterisk_config config;
  std::string failed;
  best_effort(read_asterisk_config(bound.file, config_dir, bound, config, failed));
  std::string group;
  for (const asterisk_section& section : config.sections) {
    if (section.in_block_comment || section.name != "options") continue;
    for (const asterisk_line& line : section.lines) {
      if (line.is_setting && !line.inherited && line.key == "rungroup") group = line.value;
    }
  }
  return group;
}

gid_t asterisk_run_group(const std::string& asterisk_conf, const std::string& config_dir) {
  const std::string dir = asterisk_conf.substr(0, asterisk_conf.find_last_of('/'));
  const std::string name = run_group_setting(read_small_file(asterisk_conf), dir);
  if (!name.empty()) {
    std::vector<char> buffer(16384);
    group entry;
    group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
      return found->gr_gid;
    }
  }
  struct stat st;
  if (::stat(config_dir.c_str(), &st) == 0) return st.st_gid;
  return static_cast<gid_t>(-1);
}

int give_secret_file_rights(int fd, const std::string& asterisk_conf,
                            const std::string& config_dir) {
  const gid_t group = asterisk_run_group(asterisk_conf, config_dir);
  // The group first: until it is Asterisk's, the bits stay the owner's.
  if (group == static_cast<gid_t>(-1)) return -1;
  return set_owner_and_mode(fd, static_cast<uid_t>(-1), group, SECRET_FILE_MODE);
}

}  // namespace bulk_users
