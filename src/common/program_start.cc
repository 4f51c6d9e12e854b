#include "common/program_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace bulk_users {
namespace {

// A stream the program is given: the descriptor, or /dev/null.
int give_stream(posix_spawn_file_actions_t& actions, int fd, int target, int null_flags) {
  return fd >= 0 ? posix_spawn_file_actions_adddup2(&actions, fd, target)
                 : posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_flags, 0);
}

}  // namespace

pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const program_streams& streams) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);  // ignored by this run, not by the program
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A caller's LC_ALL=C would make the converter skip a UTF-16 upload
  // holding a non-ASCII name.
  char path_setting[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char locale_setting[] = "LC_ALL=C.UTF-8";
  char* envp[] = {path_setting, locale_setting, nullptr};
  pid_t pid = -1;
  const bool ready =
      give_stream(actions, streams.input, STDIN_FILENO, O_RDONLY) == 0 &&
      give_stream(actions, streams.output, STDOUT_FILENO, O_WRONLY) == 0 &&
      give_stream(actions, streams.error, STDERR_FILENO, O_WRONLY) == 0 &&
      posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
      posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF) == 0;
  if (ready && posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp) != 0) {
    pid = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return ready ? pid : -1;
}

int wait_for_program(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bulk_users
