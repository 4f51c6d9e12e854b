#include "run_control/run_log.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "common/constants.h"
#include "common/file_layer.h"
#include "pbx_state/run_lock.h"

namespace bulk_users {
namespace {

std::string name_of(const std::string& path) { return path.substr(directory_of(path).size()); }

// A run log this tool made carries this mark. Setting a user attribute
// takes the right to write the file, so a file of root's that another
// account links in at the log's name never has it.

enum class mark { present, absent, not_kept };

mark mark_of(int fd) {
  char value;
  if (::fgetxattr(fd, RUN_LOG_MARK, &value, sizeof value) >= 0) return mark::present;
  return errno == ENODATA ? mark::absent : mark::not_kept;
}

// Where the filesystem keeps no attributes, the checks of the name alone
// stand.
void set_mark(int fd) { best_effort(set_note(fd, RUN_LOG_MARK, "1")); }

}  // namespace

std::optional<fd_streambuf> open_run_log(const std::string& path, const std::string& lock_file) {
  // Another request may be between making the log and marking it: one
  // that saw the log unmarked then would take it for a stranger's.
  const unique_fd start_lock = hold_start_lock(lock_file);
  directory_lookup found;
  if (look_up_directory(directory_of(path), RUN_LOG_DIR_MODE, found) != 0 || !found.complete) {
    return std::nullopt;
  }
  const std::string name = name_of(path);
  bool created = false;
  unique_fd fd = open_file_named_only_here(found.dir.get(), name, RUN_LOG_MODE, created);
  if (fd.valid() && !created && mark_of(fd.get()) == mark::absent) {
    // Not a log of this tool's: perhaps another file caught while its
    // extra name was removed. Its name here is replaced by a new log; the
    // file itself is never written.
    fd.close();
    if (remove_name_at(found.dir.get(), name) != 0) return std::nullopt;
    fd = open_file_named_only_here(found.dir.get(), name, RUN_LOG_MODE, created);
    if (!created) return std::nullopt;
  }
  if (!fd.valid()) return std::nullopt;
  if (created) set_mark(fd.get());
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
