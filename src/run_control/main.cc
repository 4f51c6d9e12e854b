// bulk_users: adds SIP extensions in bulk to the PBX's extension file.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "run_control/run_control.h"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  if (words.empty()) words.emplace_back("bulk_users");
  bulk_users::run_paths paths = bulk_users::fixed_run_paths();
  paths.err_is_terminal = ::isatty(STDERR_FILENO) == 1;
  // -1 leaves the process as status 255.
  return bulk_users::run_bulk_users(words, paths, std::cout, std::cerr);
}
