// The audit trail: one line in the system log for every request that
// changes the PBX, as useradd and chpasswd leave theirs. It names who
// asked, the mode and the numbers, never a secret, a name or any cell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/requester.h"
#include "run_control/request_summary.h"

namespace bulk_users {

/// Numbers as runs: consecutive numbers of one width as "FIRST-LAST",
/// joined by ","; "-" for none.
std::string number_runs(const std::vector<std::string>& numbers);

/// The audit line of a request of `mode` ("upload", "range", "remove",
/// "replace", "undo") from `who` that did what `summary` says.
std::string audit_line(const requester& who, std::string_view mode,
                       const request_summary& summary);

/// Sends `line` to the system log listening at `socket_path` (/dev/log),
/// as syslog(3) would: facility authpriv, tag bulk_users, with the process
/// id. Nothing happens where none listens.
void send_to_system_log(const std::string& socket_path, const std::string& line);

}  // namespace bulk_users
