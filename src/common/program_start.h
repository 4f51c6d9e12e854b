// Starting another program as root: by its absolute path, never looked up
// on the caller's PATH, with an argument list and no shell, a fixed
// environment, no descriptor of this run but the three it is given, and
// the signals' default actions.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bulk_users {

/// The descriptors the program gets as its standard input, output and
/// error; -1 gives it /dev/null there.
struct program_streams {
  int input = -1;
  int output = -1;
  int error = -1;
};

/// Starts `program` with the words `args` after its name; its process id,
/// or -1 where it cannot be started.
pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const program_streams& streams);

/// Waits for `pid` to end; its exit status, or -1 where it ended otherwise.
int wait_for_program(pid_t pid);

}  // namespace bulk_users
