// The run lock: one request at a time changes the PBX's extensions.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "common/unique_fd.h"

namespace bulk_users {

/// exclusive: a run that adds extensions; shared: a run that only reads.
enum class lock_mode { exclusive, shared };

/// How long a run waits for the request in progress before it gives up.
inline constexpr std::chrono::milliseconds RUN_LOCK_WAIT{20000};

/// Held from the moment the numbers in use are read until the run ends, so
/// those numbers, the cap and every append belong to one consistent view.
class run_lock {
 public:
  /// Locks the directory of `users_config_file`, waiting at most `wait` for
  /// another holder. Returns 0, or -1 after writing why to `messages`.
  int take(const std::string& users_config_file, lock_mode mode, std::chrono::milliseconds wait,
           std::ostream& messages);

 private:
  unique_fd directory_;
};

/// The directory of `path` as the path names it ("/etc/asterisk/").
std::string directory_of(const std::string& path);

}  // namespace bulk_users
