// bulk_users: adds SIP extensions in bulk to the PBX's extension file.
#include <iostream>
#include <string>
#include <vector>

#include "run_control/run_control.h"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  if (words.empty()) words.emplace_back("bulk_users");
  // -1 leaves the process as status 255.
  return bulk_users::run_bulk_users(words, bulk_users::fixed_run_paths(), std::cout, std::cerr);
}
