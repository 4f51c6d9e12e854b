/*
 * Runs Asterisk console commands as child processes and judges from their exit status and output
 * whether each one worked. reloads_for chooses the commands, by asking the console about chan_sip
 * and by looking at which configuration files exist, and reload_asterisk runs such a list in order
 * and logs each outcome. Both go through ask_asterisk, which applies `wait` to each command
 * separately, so a list of four can take four times as long.
 */
#include "run_control/asterisk_reload.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "common/messages.h"
#include "common/program_start.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace bulk_users {
namespace {

// What Asterisk's console prints where it could not do what it was asked.
bool is_refusal(const std::string& output) {
  // Looked for even at exit status 0. A sign added here also affects whether reloads_for accepts
  // the answer about chan_sip.
  for (const char* sign :
       {"No such command", "Unable to connect", "Unable to reload", "not found", "Failed"}) {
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
  const pid_t pid = start_program(executable, {"-rx", command}, {-1, writing.get(), writing.get()});
  // While this process held a writing end, the read below would never see the end of the output,
  // and every command would run into its deadline.
  writing.close();
  if (pid < 0) return answer;
  // Its output until it closes, within the wait; past it, it is killed.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool in_time = true;
  for (char buffer[4096];;) {
    // Worked out anew each round, so a trickle of output cannot stretch the wait: with 5000 ms
    // given and 3000 gone, poll gets 2000.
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
    // Output past the limit is still read but dropped, so the child never blocks on a full pipe.
    // The size is tested before appending, so 65535 bytes held can still grow to 69631.
    if (answer.output.size() < 64 * 1024) answer.output.append(buffer, static_cast<std::size_t>(n));
  }
  // Killed before it is waited for, as a program that hangs would otherwise hold up this request
  // too.
  if (!in_time) ::kill(pid, SIGKILL);
  answer.status = wait_for_program(pid);
  answer.ran = in_time;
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
  // Only a usable answer that lacks the module's name leaves the SIP reload out.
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
    // A failed reload does not stop the later ones, but the -1 it sets stays to the end.
    const console_answer answer = ask_asterisk(executable, reload, wait);
    if (answer.ran && answer.status == 0 && !is_refusal(answer.output)) {
      write_message(log, RELOADED, reload);
      continue;
    }
    std::string why = first_line(answer.output);
    // Tested before the console's own words are used, since output cut off by the deadline need
    // not say why it failed.
    if (!answer.ran) {
      why = answer.status == -1 && answer.output.empty() && !exists(executable)
                ? message_text(RELOAD_NO_CONSOLE)
                : message_text(RELOAD_NO_ANSWER);
    } else if (why.empty()) {
      why = message_text(RELOAD_EXIT_STATUS, answer.status);
    }
    write_message(log, NOT_RELOADED, reload, why);
    status = -1;
  }
  return status;
}

}  // namespace bulk_users
