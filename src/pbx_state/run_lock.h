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

/// Held from before the settings are read until the run ends, so the
/// numbers in use, the cap and every append belong to one consistent view.
class run_lock {
 public:
  /// Locks the file `lock_file` (RUN_LOCK_FILE for the appliance), waiting
  /// at most `wait` for another holder. An exclusive lock creates the file
  /// (mode 0600, kept); a shared one never does, and reads without a lock
  /// where no run has made it yet. The file must be the tool's user's own
  /// regular file, reached without an untrusted link, and still have its
  /// name once locked. Returns 0, or -1 after writing why to `messages`.
  /// With `waiting`, a request that has to wait says so there, once.
  [[nodiscard]] int take(const std::string& lock_file, lock_mode mode,
                         std::chrono::milliseconds wait, std::ostream& messages,
                         std::ostream* waiting = nullptr);

 private:
  unique_fd file_;
};

/// Holds a short lock of its own on `lock_file` (a POSIX lock, apart from
/// the run lock's flock), so that requests starting together take their
/// first steps, before the run lock, one at a time: making the run log and
/// its mark. Released when the descriptor closes; an invalid descriptor
/// where it cannot be had (then the steps run unserialised).
[[nodiscard]] unique_fd hold_start_lock(const std::string& lock_file);

}  // namespace bulk_users
