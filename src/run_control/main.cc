// bulk_users: adds SIP extensions in bulk to the PBX's extension file.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/fd_stream.h"
#include "run_control/run_control.h"

int main(int argc, char** argv) {
  // A reader of standard output that is gone makes writes fail, never the
  // run end half-way.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words(argv, argv + argc);
  if (words.empty()) words.emplace_back("bulk_users");
  const bulk_users::run_paths paths = bulk_users::fixed_run_paths();
  bulk_users::request_settings settings;
  settings.err_is_terminal = ::isatty(STDERR_FILENO) == 1;
  settings.as_root = ::geteuid() == 0;
  settings.password_input = STDIN_FILENO;
  settings.who = bulk_users::requester_of_process(std::getenv("SUDO_UID"), std::getenv("SUDO_GID"));
  std::optional<bulk_users::terminal_streambuf> shown;
  if (settings.err_is_terminal) shown.emplace(std::cerr.rdbuf());
  std::ostream err(shown ? static_cast<std::streambuf*>(&*shown) : std::cerr.rdbuf());
  std::ostringstream out;
  // -1 leaves the process as status 255.
  const int status = bulk_users::run_bulk_users(words, paths, settings, out, err);
  bulk_users::write_standard_output(out.view(), STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1);
  return status;
}
