#include "run_control/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/constants.h"
#include "common/file_io.h"
#include "common/safe_path.h"

namespace bulk_users {
namespace {

std::string name_of(const std::string& path) { return path.substr(directory_of(path).size()); }

}  // namespace

std::optional<fd_streambuf> open_run_log(const std::string& path) {
  directory_lookup found;
  if (look_up_directory(directory_of(path), RUN_LOG_DIR_MODE, found) != 0 || !found.complete) {
    return std::nullopt;
  }
  unique_fd fd = open_file_named_only_here(found.dir.get(), name_of(path), RUN_LOG_MODE);
  if (!fd.valid()) return std::nullopt;
  return std::optional<fd_streambuf>(std::in_place, std::move(fd));
}

bool run_log_could_be_opened(const std::string& path) {
  directory_lookup found;
  if (look_up_directory(directory_of(path), 0, found) != 0) return false;
  const std::string name = name_of(path);
  if (found.complete && ::faccessat(found.dir.get(), name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
    return is_file_named_only_here(found.dir.get(), name);
  // The nearest directory that exists must take new entries.
  return ::faccessat(found.dir.get(), ".", W_OK, 0) == 0;
}

}  // namespace bulk_users
