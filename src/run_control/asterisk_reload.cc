#include "run_control/asterisk_reload.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "common/messages.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace bulk_users {
namespace {

// What Asterisk's console prints where it could not do what it was asked.
bool is_refusal(const std::string& output) {
  for (const char* sign : {"No such command", "Unable to connect", "Unable to reload",
                           "not found", "Failed"}) {
    if (output.find(sign) != std::string::npos) return true;
  }
  return false;
}

// The first line the console printed, for the run log.
std::string first_line(const std::string& output) {
  const std::string_view text = trimmed(output);
  return std::string(trimmed(text.substr(0, text.find('\n'))));
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

console_answer ask_asterisk(const std::string& executable, const std::string& command,
                            std::chrono::milliseconds wait) {
  console_answer answer;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return answer;
  unique_fd reading(pipe_ends[0]);
  unique_fd writing(pipe_ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return answer;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return answer;
  }
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  pid_t pid = -1;
  std::string program = executable, rx = "-rx", line = command;
  char* argv[] = {program.data(), rx.data(), line.data(), nullptr};
  char path_setting[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char locale_setting[] = "LC_ALL=C.UTF-8";
  char* envp[] = {path_setting, locale_setting, nullptr};
  const bool started =
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
      posix_spawn_file_actions_adddup2(&actions, writing.get(), STDOUT_FILENO) == 0 &&
      posix_spawn_file_actions_adddup2(&actions, writing.get(), STDERR_FILENO) == 0 &&
      posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
      posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF) == 0 &&
      posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv, envp) == 0;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  writing.close();
  if (!started) return answer;
  // Its output until it closes, within the wait; past it, it is killed.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool in_time = true;
  for (char buffer[4096];;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{reading.get(), POLLIN, 0};
    const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      in_time = false;
      break;
    }
    const ssize_t n = ::read(reading.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (answer.output.size() < 64 * 1024) answer.output.append(buffer, static_cast<std::size_t>(n));
  }
  if (!in_time) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  answer.ran = in_time;
  answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return answer;
}

std::vector<std::string> reloads_for(const pbx_paths& paths, const std::string& executable,
                                     std::chrono::milliseconds wait) {
  std::vector<std::string> reloads;
  // Asterisk 20 reads users.conf's peers through chan_sip, where it is loaded.
  // A console that does not answer the question is asked the reload too,
  // which then names why it failed.
  const console_answer sip = ask_asterisk(executable, "module show like chan_sip.so", wait);
  const bool answered = sip.ran && sip.status == 0 && !is_refusal(sip.output);
  if (!answered || sip.output.find("chan_sip.so") != std::string::npos) {
    reloads.emplace_back("sip reload");
  }
  if (exists(paths.pjsip_wizard_file)) {
    reloads.emplace_back("module reload res_pjsip.so");
    reloads.emplace_back("dialplan reload");  // the wizard's hints
  }
  if (exists(paths.voicemail_file)) reloads.emplace_back("voicemail reload");
  if (exists(paths.manager_file)) reloads.emplace_back("manager reload");
  return reloads;
}

int reload_asterisk(const std::vector<std::string>& reloads, const std::string& executable,
                    std::chrono::milliseconds wait, std::ostream& log) {
  int status = 0;
  for (const std::string& reload : reloads) {
    const console_answer answer = ask_asterisk(executable, reload, wait);
    if (answer.ran && answer.status == 0 && !is_refusal(answer.output)) {
      log << RELOADED_BEFORE << reload << WOULD_ADD_AFTER;
      continue;
    }
    std::string why = first_line(answer.output);
    if (!answer.ran) {
      why = answer.status == -1 && answer.output.empty() && !exists(executable)
                ? std::string(RELOAD_NO_CONSOLE)
                : std::string(RELOAD_NO_ANSWER);
    } else if (why.empty()) {
      why = concat(RELOAD_EXIT_STATUS, std::to_string(answer.status));
    }
    log << NOT_RELOADED_BEFORE << reload << NOT_RELOADED_MIDDLE << why << CHECK_IT_AFTER;
    status = -1;
  }
  return status;
}

}  // namespace bulk_users
