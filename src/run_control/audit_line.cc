#include "run_control/audit_line.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "common/fd_io.h"
#include "common/number_text.h"
#include "common/unique_fd.h"

namespace bulk_users {
namespace {

// The account's name, else its number: a line for whoever reads the log.
std::string account_of(const requester& who) {
  const uid_t uid = who.is_root ? 0 : who.uid;
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return std::string(found->pw_name) + "(" + std::to_string(uid) + ")";
  }
  return std::to_string(uid);
}

// True where `next` is `number` plus one, of the same width.
bool follows(const std::string& number, const std::string& next) {
  unsigned long long a = 0, b = 0;
  return number.size() == next.size() && read_number(number, a) && read_number(next, b) &&
         b == a + 1;
}

}  // namespace

std::string number_runs(const std::vector<std::string>& numbers) {
  if (numbers.empty()) return "-";
  std::string runs;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t last = i;
    while (last + 1 < numbers.size() && follows(numbers[last], numbers[last + 1])) ++last;
    if (!runs.empty()) runs += ',';
    runs += numbers[i];
    if (last > i) runs += "-" + numbers[last];
    i = last + 1;
  }
  return runs;
}

std::string audit_line(const requester& who, std::string_view mode,
                       const request_summary& summary) {
  std::vector<std::string> refused;
  for (const refusal_note& note : summary.refused) {
    if (!note.number.empty()) refused.push_back(note.number);
  }
  return "user=" + account_of(who) + " mode=" + std::string(mode) +
         " added=" + number_runs(summary.added) + " removed=" + number_runs(summary.removed) +
         " replaced=" + number_runs(summary.replaced) + " refused=" + number_runs(refused) +
         " undone=" + (mode == "undo" ? "yes" : "no");
}

void send_to_system_log(const std::string& socket_path, const std::string& line) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) return;
  socket_path.copy(address.sun_path, socket_path.size());
  // RFC 3164's form, as syslog(3) sends it: authpriv.notice.
  constexpr int PRIORITY = LOG_AUTHPRIV | LOG_NOTICE;
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%b %e %T", &local);
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "<" + text.
  std::string message = "<";
  message.append(std::to_string(PRIORITY)).append(">").append(stamp).append(" bulk_users[");
  message.append(std::to_string(::getpid())).append("]: ").append(line);
  // A datagram socket, as journald's and rsyslog's; else a stream one,
  // whose messages end in a NUL.
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const unique_fd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      if (errno == EPROTOTYPE) continue;
      return;  // nobody listens
    }
    const std::size_t length = message.size() + (type == SOCK_STREAM ? 1 : 0);
    best_effort(static_cast<int>(::send(fd.get(), message.c_str(), length, MSG_NOSIGNAL)));
    return;
  }
}

}  // namespace bulk_users
