// --reload: the running Asterisk is asked, through its own remote console,
// to read again what a request changed.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "common/fixed_paths.h"

namespace bulk_users {

/// Asterisk's console program, by absolute path.
inline constexpr std::string_view ASTERISK_EXECUTABLE = "/usr/sbin/asterisk";
/// How long one console command may take before it counts as no answer.
inline constexpr std::chrono::seconds RELOAD_WAIT{10};

/// What one console command answered.
struct console_answer {
  bool ran = false;       ///< it started and ended in time
  int status = -1;        ///< its exit status
  std::string output;     ///< what it printed, both streams
};

/// Runs `asterisk -rx COMMAND` by `executable`'s absolute path, with an
/// argument list, a fixed environment, no descriptor of this run and no
/// shell, waiting at most `wait`.
console_answer ask_asterisk(const std::string& executable, const std::string& command,
                            std::chrono::milliseconds wait);

/// The console commands that make Asterisk read again what the files of
/// `paths` give it: chan_sip's where Asterisk has it loaded, and the PJSIP
/// wizard's, voicemail's, the manager's and the dial plan's where their
/// derived files exist.
std::vector<std::string> reloads_for(const pbx_paths& paths, const std::string& executable,
                                     std::chrono::milliseconds wait);

/// Asks for each reload and writes a run-log line for each; 0, or -1 where
/// one failed (each failure named).
int reload_asterisk(const std::vector<std::string>& reloads, const std::string& executable,
                    std::chrono::milliseconds wait, std::ostream& log);

}  // namespace bulk_users
