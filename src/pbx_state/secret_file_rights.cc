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
#include "pbx_state/existing_numbers.h"

namespace bulk_users {
namespace {

std::string_view without_comment(std::string_view line) {
  for (std::size_t semicolon = line.find(';'); semicolon != std::string_view::npos;
       semicolon = line.find(';', semicolon + 1)) {
    if (semicolon == 0 || line[semicolon - 1] != '\\') return line.substr(0, semicolon);
  }
  return line;
}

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

std::string run_group_setting(std::string_view text) {
  std::string group;
  bool in_options = false;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (const auto name = section_name(line)) {
      in_options = *name == "options";
      continue;
    }
    line = without_comment(line);
    const std::size_t equals = line.find('=');
    if (!in_options || equals == std::string_view::npos) continue;
    if (trimmed(line.substr(0, equals)) != "rungroup") continue;
    std::string_view value = line.substr(equals + 1);
    if (!value.empty() && value.front() == '>') value.remove_prefix(1);  // "=>"
    group = trimmed(value);
  }
  return group;
}

gid_t asterisk_run_group(const std::string& asterisk_conf, const std::string& config_dir) {
  const std::string name = run_group_setting(read_small_file(asterisk_conf));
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
