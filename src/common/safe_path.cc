// A path is walked from "/" by descriptors, so no name can be swapped
// between a check and its use:
//  - a component MUST be opened with O_NOFOLLOW and judged by what that
//    descriptor is;
//  - a symlink MUST be followed only where only the tool's own user could
//    have made it;
//  - a directory made here MUST get its mode from fchmod, not the umask.
#include "common/safe_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace bulk_users {
namespace {

// Linux gives up after as many links in one lookup.
constexpr int MAX_LINKS_FOLLOWED = 40;

// Pushes the components of `path` so that the first is on top.
void push_components(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> components;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (!component.empty() && component != ".") components.emplace_back(component);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  pending.insert(pending.end(), components.rbegin(), components.rend());
}

// Only the tool's user can have made the link or changed the directory
// that holds it.
bool is_trusted_link(int holder, int link) {
  struct stat holder_st, link_st;
  if (::fstat(holder, &holder_st) != 0 || ::fstat(link, &link_st) != 0) return false;
  const uid_t self = ::geteuid();
  return link_st.st_uid == self && holder_st.st_uid == self &&
         (holder_st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Makes `name` in `parent` with exactly `mode`; an entry that appeared
// meanwhile is left for the caller to look at again.
int make_directory(int parent, const std::string& name, mode_t mode) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0) return errno == EEXIST ? 0 : -1;
  unique_fd made(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return made.valid() && ::fchmod(made.get(), mode) == 0 ? 0 : -1;
}

unique_fd open_root() { return unique_fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

}  // namespace

int look_up_directory(const std::string& path, mode_t create_mode, directory_lookup& found) {
  found = directory_lookup{};
  if (path.empty() || path[0] != '/') return -1;
  unique_fd dir = open_root();
  std::vector<std::string> pending;
  push_components(path, pending);
  int links = 0;
  int makes = 0;  // of the component at hand, which may come and go meanwhile
  while (dir.valid() && !pending.empty()) {
    const std::string name = pending.back();
    unique_fd next(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      if (errno != ENOENT) return -1;
      if (create_mode == 0) {
        found.dir = std::move(dir);
        return 0;
      }
      if (++makes > 3 || make_directory(dir.get(), name, create_mode) != 0) return -1;
      continue;
    }
    struct stat st;
    if (::fstat(next.get(), &st) != 0) return -1;
    pending.pop_back();
    makes = 0;
    if (S_ISDIR(st.st_mode)) {
      dir = std::move(next);
      continue;
    }
    if (!S_ISLNK(st.st_mode) || ++links > MAX_LINKS_FOLLOWED ||
        !is_trusted_link(dir.get(), next.get())) {
      return -1;
    }
    char target[4096];
    const ssize_t length = ::readlinkat(next.get(), "", target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return -1;
    const std::string_view link(target, static_cast<std::size_t>(length));
    if (link[0] == '/') dir = open_root();
    push_components(link, pending);
  }
  if (!dir.valid()) return -1;
  found.dir = std::move(dir);
  found.complete = true;
  return 0;
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_single_regular_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

}  // namespace

unique_fd open_file_named_only_here(int dir, const std::string& name, mode_t create_mode,
                                    bool& created) {
  constexpr int FLAGS = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  unique_fd fd(::openat(dir, name.c_str(), FLAGS | O_CREAT | O_EXCL, 0600));
  created = fd.valid();
  if (fd.valid()) {
    if (::fchmod(fd.get(), create_mode) != 0) return unique_fd();
  } else if (errno == EEXIST) {
    fd = unique_fd(::openat(dir, name.c_str(), FLAGS));
  }
  struct stat opened, named;
  // The second look, by name, sees what the descriptor cannot: a name
  // removed after the open, or one added before the look.
  if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || !is_single_regular_file(opened) ||
      ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(opened, named) ||
      !is_single_regular_file(named)) {
    return unique_fd();
  }
  return fd;
}

bool is_file_named_only_here(int dir, const std::string& name) {
  struct stat st;
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         is_single_regular_file(st) && ::faccessat(dir, name.c_str(), W_OK, 0) == 0;
}

}  // namespace bulk_users
