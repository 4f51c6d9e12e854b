// Every open here is made on what the web account may have planted:
//  - it MUST NOT follow a symlink or block on a FIFO;
//  - the descriptor, never the path, MUST be checked afterwards, and only
//    that descriptor is used.
// A path is walked from "/" by descriptors, so no name can be swapped
// between a check and its use:
//  - a component MUST be opened with O_NOFOLLOW and judged by what that
//    descriptor is;
//  - a symlink MUST be followed only where only the tool's own user could
//    have made it;
//  - a directory made here MUST get its mode from fchmod, not the umask;
//  - a file MUST be a regular one with no name but its own, judged on its
//    descriptor and looked up by name once more.
#include "common/trusted_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_changes.h"

namespace bulk_users {

unique_fd open_single_regular_file(const std::string& path, int flags, mode_t mode) {
  unique_fd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  struct stat st;
  // A second link would let the caller point this name at any file.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    return unique_fd();
  }
  return fd;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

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

// The target of the link open at `link` (O_PATH); an empty one is none.
int read_link(int link, std::string& target) {
  char text[4096];
  const ssize_t length = ::readlinkat(link, "", text, sizeof text);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return -1;
  target.assign(text, static_cast<std::size_t>(length));
  return 0;
}

}  // namespace

namespace {

// Walks `path` from `dir` ("/" for an absolute path) as look_up_directory
// describes; `links` counts the links followed on the way.
int walk_from(unique_fd dir, std::string_view path, mode_t create_mode, int& links,
              directory_lookup& found) {
  found = directory_lookup{};
  if (!path.empty() && path[0] == '/') dir = open_root();
  std::vector<std::string> pending;
  push_components(path, pending);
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
    if (!S_ISLNK(st.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    if (++links > MAX_LINKS_FOLLOWED || !is_trusted_link(dir.get(), next.get())) {
      errno = ELOOP;
      return -1;
    }
    std::string target;
    if (read_link(next.get(), target) != 0) return -1;
    if (target[0] == '/') dir = open_root();
    push_components(target, pending);
  }
  if (!dir.valid()) return -1;
  found.dir = std::move(dir);
  found.complete = true;
  return 0;
}

}  // namespace

int look_up_directory(const std::string& path, mode_t create_mode, directory_lookup& found) {
  found = directory_lookup{};
  if (path.empty() || path[0] != '/') return -1;
  int links = 0;
  return walk_from(unique_fd(), path, create_mode, links, found);  // from "/", opened there
}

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

namespace {

// The directory part of `path` and its last component ("" for a path
// that ends in a slash).
std::pair<std::string_view, std::string_view> split_last(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// `name` in `dir` is the file at `opened` and has no name but that one
// and, where given, `second` beside it.
bool has_only_its_names(int dir, const std::string& name, const struct stat& opened,
                        const char* second) {
  struct stat named;
  if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(opened, named) ||
      !S_ISREG(named.st_mode)) {
    return false;
  }
  if (named.st_nlink == 1) return true;
  struct stat other;
  return second != nullptr && named.st_nlink == 2 &&
         ::fstatat(dir, second, &other, AT_SYMLINK_NOFOLLOW) == 0 && same_file(opened, other);
}

}  // namespace

int open_trusted_file(const std::string& path, int flags, trusted_file& found,
                      const char* second_name) {
  found = trusted_file{};
  if (path.empty() || path[0] != '/') {
    errno = path.empty() ? ENOENT : EINVAL;  // no path, no file
    return -1;
  }
  const bool creates = (flags & O_CREAT) != 0;
  flags &= ~(O_CREAT | O_EXCL);
  int links = 0;
  unique_fd start;  // for a path within it; an absolute one the walk begins at "/"
  std::string at = path;
  for (int looks = 0;; ++looks) {
    if (looks > MAX_LINKS_FOLLOWED) {  // a name that keeps coming and going
      errno = ELOOP;
      return -1;
    }
    const auto [dir_part, name_part] = split_last(at);
    const std::string name(name_part);
    if (name.empty() || name == "." || name == "..") {
      errno = ELOOP;
      return -1;
    }
    directory_lookup holder;
    if (walk_from(std::move(start), dir_part, 0, links, holder) != 0) return -1;
    if (!holder.complete) {
      errno = ENOENT;
      return -1;
    }
    const int open_flags = flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    unique_fd fd(::openat(holder.dir.get(), name.c_str(), open_flags));
    if (!fd.valid() && errno == ENOENT && creates) {
      if (test_faults().before_create) test_faults().before_create();
      fd = unique_fd(::openat(holder.dir.get(), name.c_str(), open_flags | O_CREAT | O_EXCL, 0600));
      found.created = fd.valid();
      if (!fd.valid() && errno == EEXIST) {  // made meanwhile: look again, in the same directory
        start = std::move(holder.dir);
        at = "./" + name;
        continue;
      }
    }
    if (!fd.valid() && (errno == ELOOP || errno == EMLINK)) {
      // A link: followed only where no other account could have made it.
      unique_fd link(::openat(holder.dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      struct stat st;
      std::string target;
      if (!link.valid() || ::fstat(link.get(), &st) != 0 || !S_ISLNK(st.st_mode) ||
          ++links > MAX_LINKS_FOLLOWED || !is_trusted_link(holder.dir.get(), link.get()) ||
          read_link(link.get(), target) != 0) {
        found.refused = refusal::untrusted_link;
        errno = ELOOP;
        return -1;
      }
      start = std::move(holder.dir);
      at = std::move(target);
      if (at[0] != '/') at = "./" + at;
      continue;
    }
    if (!fd.valid()) {
      if (errno == ENXIO) {  // a socket, or a FIFO nobody reads
        found.refused = refusal::not_regular;
        errno = ELOOP;
      }
      return -1;
    }
    if (::fstat(fd.get(), &found.st) != 0) return -1;
    if (!S_ISREG(found.st.st_mode) ||
        !has_only_its_names(holder.dir.get(), name, found.st, second_name)) {
      if (found.created) ::unlinkat(holder.dir.get(), name.c_str(), 0);
      found.refused = S_ISREG(found.st.st_mode) ? refusal::other_names : refusal::not_regular;
      errno = ELOOP;
      return -1;
    }
    found.fd = std::move(fd);
    found.dir = std::move(holder.dir);
    found.name = name;
    return 0;
  }
}

unique_fd open_regular_file_at(int dir, const std::string& name) {
  unique_fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !is_single_regular_file(st)) return unique_fd();
  return fd;
}

bool is_file_named_only_here(int dir, const std::string& name) {
  struct stat st;
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         is_single_regular_file(st) && ::faccessat(dir, name.c_str(), W_OK, 0) == 0;
}

}  // namespace bulk_users
