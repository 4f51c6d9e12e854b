// The run: start-up, mode dispatch, usage text, run report.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/constants.h"
#include "common/file_layer.h"
#include "common/requester.h"
#include "extension_sources/random_password.h"
#include "pbx_state/run_lock.h"
#include "run_control/asterisk_reload.h"

namespace bulk_users {

/// Every location a run touches (the file layer's) and the programs it
/// starts; the entry passes the fixed ones.
struct run_paths : pbx_paths {
  std::string converter{DOS2UNIX};  ///< line-end converter, by absolute path
  std::string asterisk_console{ASTERISK_EXECUTABLE};
};

/// How one request runs: who asks, where a person reads, and what its
/// options set.
struct request_settings {
  std::chrono::milliseconds lock_wait = RUN_LOCK_WAIT;  ///< for a request in progress
  /// A person reads standard error: the run log's lines and the wait for a
  /// request in progress are shown there too.
  bool err_is_terminal = false;
  /// Whom the request comes from: its upload is read with that account's
  /// rights, and only root may export secrets.
  requester who;
  /// The tool runs with root's rights, which every request needs.
  bool as_root = true;
  /// Where a range's password "-" is read from: standard input; -1 for none.
  int password_input = -1;
  /// --encoding NAME: the code page an upload is read in; "" to tell.
  std::string upload_encoding;
  /// --reload: Asterisk is asked to read again what the request changed,
  /// through its console, waiting this long for each answer.
  bool reload = false;
  std::chrono::milliseconds reload_wait = RELOAD_WAIT;
};

/// The fixed locations of the appliance.
run_paths fixed_run_paths();

/// Runs one request. `words` holds the program name and the words after
/// it; a first word that names an option runs the option instead. Returns
/// the exit status: 0 after the success line of the run report, else -1
/// (reported as 255); an option's own status where it has one.
[[nodiscard]] int run_bulk_users(const std::vector<std::string>& words, const run_paths& paths,
                                 const request_settings& settings, std::ostream& out,
                                 std::ostream& err,
                                 const random_bytes_source& random = system_random_bytes);

/// Writes what a request printed to standard output (`fd`), once the run is
/// over: a reader that is slow or gone never holds up the run lock. At a
/// terminal control bytes are shown escaped. Write errors end the writing.
void write_standard_output(std::string_view text, int fd, bool terminal);

}  // namespace bulk_users
