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
#include "common/file_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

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

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int copy_file_contents(int from, int to, off_t limit) {
  std::array<char, 64 * 1024> buffer;
  for (off_t at = 0; at < limit;) {
    const std::size_t wanted =
        std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(limit - at));
    const ssize_t n = ::pread(from, buffer.data(), wanted, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    if (write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))) != 0) {
      return -1;
    }
    at += n;
  }
  return 0;
}

int read_whole_file(int fd, std::string& text) {
  text.clear();
  std::array<char, 64 * 1024> buffer;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    text.append(buffer.data(), static_cast<std::size_t>(n));
    at += n;
  }
}

int for_each_line(int fd, std::optional<off_t> limit,
                  const std::function<void(std::string_view)>& on_line) {
  std::array<char, 64 * 1024> buffer;
  std::string line;
  off_t read_so_far = 0;
  for (;;) {
    std::size_t wanted = buffer.size();
    if (limit)
      wanted = std::min<std::size_t>(wanted, static_cast<std::size_t>(*limit - read_so_far));
    if (wanted == 0) break;
    const ssize_t n = ::read(fd, buffer.data(), wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    read_so_far += n;
    std::string_view block(buffer.data(), static_cast<std::size_t>(n));
    for (std::size_t lf; (lf = block.find('\n')) != std::string_view::npos;) {
      if (line.empty()) {
        on_line(block.substr(0, lf));
      } else {
        line.append(block.substr(0, lf));
        on_line(line);
        line.clear();
      }
      block.remove_prefix(lf + 1);
    }
    line.append(block);
  }
  if (!line.empty()) on_line(line);
  return 0;
}

namespace {

// A name no administrator's own copy takes ("users_extension.conf.201612"
// would otherwise be a leftover to remove).
constexpr std::string_view REPLACEMENT_SUFFIX = ".bulk_users-XXXXXX";

unique_fd open_directory(const std::string& dir) {
  return unique_fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

file_faults& test_faults() {
  static file_faults faults;
  return faults;
}

int sync_directory_at(int dir) {
  if (test_faults().failing_directory_syncs > 0) {
    --test_faults().failing_directory_syncs;
    errno = EIO;
    return -1;
  }
  unique_fd fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && ::fsync(fd.get()) == 0 ? 0 : -1;
}

std::string replacement_template(const std::string& path) {
  return path + std::string(REPLACEMENT_SUFFIX);
}

unique_fd create_replacement(int dir, const std::string& name, std::string& made) {
  static constexpr char LETTERS[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string stem = replacement_template(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) break;
    made = stem.substr(0, stem.size() - 6);
    for (unsigned char r : random) made += LETTERS[r % (sizeof LETTERS - 1)];
    unique_fd fd(
        ::openat(dir, made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid() || errno != EEXIST) return fd;
  }
  return unique_fd();
}

int replace_durably_at(int dir, const std::string& name, std::string_view text,
                       const file_rights& rights) {
  std::string temp;
  unique_fd fd = create_replacement(dir, name, temp);  // 0600 until the rights are set
  if (!fd.valid()) return -1;
  const bool owned =
      (rights.owner == static_cast<uid_t>(-1) && rights.group == static_cast<gid_t>(-1)) ||
      ::fchown(fd.get(), rights.owner, rights.group) == 0;
  const bool written = owned && ::fchmod(fd.get(), rights.mode) == 0 &&
                       write_all(fd.get(), text) == 0 &&
                       (!rights.synced || ::fsync(fd.get()) == 0) && fd.close() == 0 &&
                       ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
  if (!written) {
    ::unlinkat(dir, temp.c_str(), 0);
    return -1;
  }
  return rights.synced ? sync_directory_at(dir) : 0;
}

int replace_durably(const std::string& path, std::string_view text, const file_rights& rights) {
  const std::string dir = directory_of(path);
  if (path.size() <= dir.size()) return -1;
  const unique_fd holder = open_directory(dir);
  return holder.valid() ? replace_durably_at(holder.get(), path.substr(dir.size()), text, rights)
                        : -1;
}

void remove_leftover_replacements(const std::string& path) {
  const std::string dir = directory_of(path);
  if (path.size() <= dir.size()) return;  // no file named
  const std::string made = replacement_template(path.substr(dir.size()));
  const std::string prefix = made.substr(0, made.size() - 6);  // before the "XXXXXX"
  unique_fd listed(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  DIR* listing = listed.valid() ? ::fdopendir(listed.get()) : nullptr;
  if (listing == nullptr) return;
  listed.release();  // closedir closes it
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() == made.size() && name.substr(0, prefix.size()) == prefix) {
      ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

int replace_file(const std::string& path, std::string_view text) {
  const std::string dir = directory_of(path);
  if (::mkdir(dir.c_str(), 01777) != 0 && errno != EEXIST) return -1;
  return replace_durably(path, text, file_rights{.mode = 0644, .synced = false});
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
  return walk_from(open_root(), path, create_mode, links, found);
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
  unique_fd start = open_root();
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

namespace {

bool has_wildcard(std::string_view text) {
  return text.find_first_of("*?[") != std::string_view::npos;
}

// `pattern` with its first brace group expanded, each alternative in
// turn, recursively; a brace without its close stays as it is.
void expand_braces(const std::string& pattern, std::vector<std::string>& out) {
  const std::size_t open = pattern.find('{');
  if (open == std::string::npos) {
    out.push_back(pattern);
    return;
  }
  std::vector<std::string> alternatives(1);
  int depth = 0;
  for (std::size_t i = open + 1; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '{') ++depth;
    if (c == '}' && depth-- == 0) {
      for (const std::string& alternative : alternatives) {
        expand_braces(pattern.substr(0, open) + alternative + pattern.substr(i + 1), out);
      }
      return;
    }
    if (c == ',' && depth == 0) {
      alternatives.emplace_back();
    } else {
      alternatives.back() += c;
    }
  }
  out.push_back(pattern);
}

// The entries of the directory `dir` (O_PATH) that `component` matches, sorted.
std::vector<std::string> matching_entries(int dir, const std::string& component) {
  std::vector<std::string> names;
  unique_fd listed(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* listing = listed.valid() ? ::fdopendir(listed.get()) : nullptr;
  if (listing == nullptr) return names;
  listed.release();  // closedir closes it
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (::fnmatch(component.c_str(), entry->d_name, FNM_PERIOD) == 0) names.emplace_back(name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

void match_components(const std::string& prefix, const std::vector<std::string>& components,
                      std::size_t next, std::vector<std::string>& out) {
  if (next == components.size()) return;
  const std::string& component = components[next];
  const bool last = next + 1 == components.size();
  if (!has_wildcard(component) && !last) {
    match_components(prefix + component + "/", components, next + 1, out);
    return;
  }
  directory_lookup dir;
  if (look_up_directory(prefix, 0, dir) != 0 || !dir.complete) return;
  if (!has_wildcard(component)) {  // a pattern's name is one that exists
    struct stat st;
    if (::fstatat(dir.dir.get(), component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      out.push_back(prefix + component);
    }
    return;
  }
  for (const std::string& name : matching_entries(dir.dir.get(), component)) {
    if (last) {
      out.push_back(prefix + name);
    } else {
      match_components(prefix + name + "/", components, next + 1, out);
    }
  }
}

}  // namespace

std::vector<std::string> match_trusted_names(const std::string& pattern) {
  std::vector<std::string> patterns;
  expand_braces(pattern, patterns);
  std::vector<std::string> names;
  for (const std::string& one : patterns) {
    if (one.empty() || one[0] != '/') continue;
    if (!has_wildcard(one)) {
      names.push_back(one);
      continue;
    }
    std::vector<std::string> components;
    for (std::size_t at = 1; at <= one.size();) {
      const std::size_t slash = std::min(one.find('/', at), one.size());
      if (slash > at) components.push_back(one.substr(at, slash - at));
      at = slash + 1;
    }
    match_components("/", components, 0, names);
  }
  return names;
}

bool is_file_named_only_here(int dir, const std::string& name) {
  struct stat st;
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         is_single_regular_file(st) && ::faccessat(dir, name.c_str(), W_OK, 0) == 0;
}

ssize_t append_once(int fd, std::string_view data) {
  ssize_t written;
  while ((written = ::write(fd, data.data(), data.size())) < 0 && errno == EINTR) {
  }
  return written;
}

int cut_file(int fd, off_t size) { return ::ftruncate(fd, size); }

int reserve_space(int fd, off_t at, off_t length) {
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, at, length);
}

void give_back_space(int fd, off_t at, off_t length) {
  // A hole punched frees it where the filesystem allows (tmpfs); ext4
  // frees it only on a truncation to the file's size, made while nobody
  // has grown the file. Failing both it stays allocated but unseen.
  best_effort(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, length));
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size == at) best_effort(::ftruncate(fd, at));
}

int set_note(int fd, const char* name, std::string_view value) {
  return ::fsetxattr(fd, name, value.data(), value.size(), 0);
}

void remove_note(int fd, const char* name) { best_effort(::fremovexattr(fd, name)); }

int set_owner_and_mode(int fd, uid_t owner, gid_t group, mode_t mode) {
  const bool keeps_both = owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1);
  if (!keeps_both && ::fchown(fd, owner, group) != 0) return -1;
  return ::fchmod(fd, mode);
}

int sync_file(int fd) { return ::fsync(fd); }

bool may_only_be_appended(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;  // no such flags here
  return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

int close_to_others(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return (st.st_mode & S_IRWXO) == 0 ? 0 : ::fchmod(fd, st.st_mode & 07770);
}

int close_to_others_at(int dir, const std::string& name) {
  unique_fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT ? 0 : -1;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !is_single_regular_file(st)) return 0;  // not the tool's
  return close_to_others(fd.get());
}

int remove_name_at(int dir, const std::string& name) { return ::unlinkat(dir, name.c_str(), 0); }

int link_name_at(int dir, const std::string& from, const std::string& to) {
  return ::linkat(dir, from.c_str(), dir, to.c_str(), 0);
}

int rename_name_at(int dir, const std::string& from, const std::string& to) {
  if (test_faults().before_rename) test_faults().before_rename();
  const int renamed = ::renameat(dir, from.c_str(), dir, to.c_str());
  if (renamed == 0 && test_faults().after_rename) test_faults().after_rename();
  return renamed;
}

std::vector<unique_fd> make_private_files(const std::string& dir, int count) {
  std::string made = dir + "bulk_users.XXXXXX";
  std::vector<unique_fd> files;
  if (::mkdtemp(made.data()) == nullptr) return files;  // mode 0700
  for (int i = 0; i < count; ++i) {
    const std::string path = made + "/" + std::to_string(i);
    unique_fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid()) ::unlink(path.c_str());
    files.push_back(std::move(fd));
  }
  ::rmdir(made.c_str());
  for (const unique_fd& fd : files) {
    if (!fd.valid()) return {};
  }
  return files;
}

pbx_paths fixed_pbx_paths() {
  pbx_paths paths;
  paths.run_log_file = RUN_LOG_FILE;
  paths.asterisk_conf_file = ASTERISK_CONF_FILE;
  paths.user_config_general_file = USER_CONFIG_GENERAL_FILE;
  paths.users_config_file = USERS_CONFIG_FILE;
  paths.users_conf_file = USERS_CONF_FILE;
  paths.pjsip_wizard_file = DERIVED_PJSIP_FILE;
  paths.voicemail_file = DERIVED_VOICEMAIL_FILE;
  paths.manager_file = DERIVED_MANAGER_FILE;
  paths.extensions_conf_file = EXTENSIONS_CONF_FILE;
  paths.temp_users_number_file = TEMP_USERS_NUMBER_FILE;
  paths.run_lock_file = RUN_LOCK_FILE;
  paths.journal_file = REQUEST_JOURNAL_FILE;
  paths.upload_dir = UPLOAD_DIR;
  return paths;
}

}  // namespace bulk_users
