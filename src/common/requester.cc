// Root opens a file of the requester's as the requester: setfsuid and
// setfsgid change only the rights of file-system calls, and only for the
// one open, so the run keeps root's for its own files. The switch MUST be
// checked, and a failed one MUST refuse the open.
#include "common/requester.h"

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "common/file_layer.h"
#include "common/number_text.h"

namespace bulk_users {
namespace {

std::optional<unsigned> number_of(const char* text) {
  unsigned value = 0;
  if (text == nullptr || !read_number(std::string_view(text), value)) return std::nullopt;
  return value;
}

std::vector<gid_t> groups_of_process() {
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
  if (count > 0 && ::getgroups(count, groups.data()) != count) groups.clear();
  return groups;
}

// The groups sudo's user belongs to, as its login would have them.
void take_account_groups(requester& who, const std::optional<unsigned>& sudo_gid) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  const bool listed =
      ::getpwuid_r(who.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
  if (sudo_gid) {
    who.gid = *sudo_gid;
  } else if (listed) {
    who.gid = found->pw_gid;
  } else {
    who.known = false;
    return;
  }
  who.groups = {who.gid};
  if (!listed) return;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(found->pw_name, who.gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, who.gid, groups.data(), &count) < 0) return;
  }
  groups.resize(static_cast<std::size_t>(count));
  who.groups = std::move(groups);
}

// The file-system identity, switched and checked: setfsuid and setfsgid
// report the previous value, so a second call with -1 tells the current.
bool switch_file_system_identity(uid_t uid, gid_t gid) {
  ::setfsgid(gid);
  ::setfsuid(uid);
  return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == uid &&
         static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == gid;
}

}  // namespace

requester requester_of_process(const char* sudo_uid, const char* sudo_gid) {
  requester who;
  if (::getuid() != 0) {
    who.is_root = false;
    who.uid = ::getuid();
    who.gid = ::getgid();
    who.groups = groups_of_process();
    return who;
  }
  const std::optional<unsigned> uid = number_of(sudo_uid);
  if (!uid || *uid == 0) return who;
  who.is_root = false;
  who.uid = *uid;
  take_account_groups(who, number_of(sudo_gid));
  return who;
}

unique_fd open_single_regular_file_as(const requester& who, const std::string& path, int flags) {
  if (!who.known) return unique_fd();
  const uid_t own_uid = ::geteuid();
  // Without root's rights there are none to lower.
  if (who.is_root || (who.uid == own_uid && own_uid != 0)) {
    return open_single_regular_file(path, flags);
  }
  const gid_t own_gid = ::getegid();
  const std::vector<gid_t> own_groups = groups_of_process();
  unique_fd fd;
  if (::setgroups(who.groups.size(), who.groups.data()) == 0 &&
      switch_file_system_identity(who.uid, who.gid)) {
    fd = open_single_regular_file(path, flags);
  }
  const bool restored = switch_file_system_identity(own_uid, own_gid) &&
                        ::setgroups(own_groups.size(), own_groups.data()) == 0;
  // A run that kept the requester's rights would fail on root's own files.
  if (!restored) return unique_fd();
  return fd;
}

}  // namespace bulk_users
