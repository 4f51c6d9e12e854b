/*
 * Pins the audit trail's exact text: runs of numbers, the whole line, and the datagram a log
 * listener receives. The socket test binds its own listener in a temporary directory, so it needs
 * no system logger.
 */
#include "run_control/audit_line.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "test_support.h"

namespace bulk_users {
namespace {

TEST(AuditLine, NamesWhoAndTheNumbersAsRunsNeverACell) {
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{}, "-"},
      {{"2000", "2001", "2002", "2005"}, "2000-2002,2005"},
      {{"0099", "0100", "100", "101"}, "0099-0100,100-101"},  // a width is a run's own
      {{"9", "10"}, "9,10"},
  };
  for (const auto& [numbers, shown] : runs) EXPECT_EQ(number_runs(numbers), shown);
  request_summary summary;
  summary.added = {"300", "301"};
  // The second refusal has no number, so audit_line skips it and only 302 shows.
  summary.refused = {{2, "302", REFUSAL_EXISTS}, {3, "", REFUSAL_FIELD_COUNT}};
  summary.log = "secret = never-here";
  const requester root{};
  EXPECT_EQ(audit_line(root, "upload", summary),
            "user=root(0) mode=upload added=300-301 removed=- replaced=- refused=302 undone=no");
}

// The line reaches a datagram socket as syslog(3) would send it.
TEST(AuditLine, ReachesTheSystemLogAsSyslogSendsIt) {
  testing::temp_dir dir;
  const std::string path = dir / "log";
  const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  send_to_system_log(path, "user=root(0) mode=undo");
  char received[512];
  // The datagram is already queued once the send returns; without waiting, a lost one fails the
  // test instead of hanging it.
  const ssize_t n = ::recv(listener, received, sizeof received, MSG_DONTWAIT);
  ::close(listener);
  ASSERT_GT(n, 0);
  const std::string message(received, static_cast<std::size_t>(n));
  // LOG_AUTHPRIV is 10 * 8 = 80 and LOG_NOTICE is 5, together 85.
  EXPECT_EQ(message.substr(0, 4), "<85>");  // authpriv.notice
  // Only the head and tail are compared, since the time stamp between them varies.
  const std::string tail = " bulk_users[" + std::to_string(::getpid()) + "]: user=root(0) mode=undo";
  EXPECT_EQ(message.substr(message.size() - tail.size()), tail) << message;
  send_to_system_log(dir / "nobody", "dropped");  // nothing listens: nothing happens
}

}  // namespace
}  // namespace bulk_users
