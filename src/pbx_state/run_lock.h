// The run lock: one request at a time changes the PBX's extensions.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace bulk_users {

/// exclusive: a run that adds extensions; shared: a run that only reads.
enum class lock_mode { exclusive, shared };

/// How long a run waits for the request in progress before it gives up.
inline constexpr std::chrono::milliseconds RUN_LOCK_WAIT{20000};

/// The lock file, beside the configuration.
inline constexpr std::string_view RUN_LOCK_FILE = ".bulk_users.lock";

/// Held from before the settings are read until the run ends, so the
/// numbers in use, the cap and every append belong to one consistent view.
class run_lock {
 public:
  /// Locks RUN_LOCK_FILE in the directory of `users_config_file`, waiting at
  /// most `wait` for another holder. An exclusive lock creates the file
  /// (mode 0600, kept); a shared one never does, and reads without a lock
  /// where no run has made it yet. Returns 0, or -1 after writing why to
  /// `messages`.
  /// With `waiting`, a request that has to wait says so there, once.
  int take(const std::string& users_config_file, lock_mode mode, std::chrono::milliseconds wait,
           std::ostream& messages, std::ostream* waiting = nullptr);

 private:
  unique_fd file_;
};

}  // namespace bulk_users
