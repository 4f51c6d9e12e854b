// Every open here is made on what the web account may have planted:
//  - it MUST NOT follow a symlink or block on a FIFO;
//  - the descriptor, never the path, MUST be checked afterwards, and only
//    that descriptor is used.
#include "common/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

namespace bulk_users {

// Opens, reads, writes and replaces files through descriptors. The opener hands back a descriptor
// only for a regular file with a single link; its flags act before that check, so O_TRUNC would
// empty even a file that is then refused. Replacing goes through a randomly named file in the same
// directory, which is filled completely and then renamed over the target, so readers meet the old
// or the new text, never a part. replace_durably and replace_file both end in replace_durably_at,
// and remove_leftover_replacements clears names of the same pattern that an interrupted run left
// behind.
unique_fd open_single_regular_file(const std::string& path, int flags, mode_t mode) {
  unique_fd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  struct stat st;
  // A second link would let the caller point this name at any file.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    return unique_fd();
  }
  return fd;
}

// Continues after short writes and interruptions. A write of 0 bytes counts as a failure, since
// repeating it could go on forever. After -1 part of the data may already be written.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Reads by position, so the offset of `from` does not move, while `to` is written at its own
// offset. A limit of 100000 is copied as 65536 and then 34464 bytes. A file that ends before the
// limit is no error.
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

// Reads from the start of the file wherever the descriptor's offset stands. On failure `text`
// keeps what was read up to then.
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

// Starts at the descriptor's current offset and moves it; `limit` counts from there. The view
// passed to `on_line` has no line feed and is valid only during the call. A last line without a
// line feed is passed too, as is a line cut short by the limit.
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
      // A line that lies within one block is passed without a copy. One that spans blocks is
      // collected in `line` first: the blocks "a" and "b\ncd" give "ab", and then "cd" at the end.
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

// An O_PATH descriptor serves as the base for the *at calls and keeps them in the same directory
// even if its path is renamed meanwhile.
unique_fd open_directory(const std::string& dir) {
  return unique_fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

// One object for the whole process, changed through the reference; sync_directory_at counts its
// failures down.
file_faults& test_faults() {
  static file_faults faults;
  return faults;
}

// Makes a rename in the directory durable. It opens "." anew because fsync refuses an O_PATH
// descriptor, which is what replace_durably passes.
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

// Retries only when the name is taken; another error ends the search at once. O_EXCL ensures that
// the file is new. `made` holds the last name tried, even on failure.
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
  // The chain stops at the first failure, and the rename comes last, so the target is untouched
  // until the new text is complete and, if asked for, synced. The mode is set after the owner
  // because a change of owner can clear set-id bits.
  const bool written = owned && ::fchmod(fd.get(), rights.mode) == 0 &&
                       write_all(fd.get(), text) == 0 &&
                       (!rights.synced || ::fsync(fd.get()) == 0) && fd.close() == 0 &&
                       ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
  if (!written) {
    ::unlinkat(dir, temp.c_str(), 0);
    return -1;
  }
  // A failure here is reported although the rename has happened: the new text is in place, but may
  // not survive a power loss.
  return rights.synced ? sync_directory_at(dir) : 0;
}

int replace_durably(const std::string& path, std::string_view text, const file_rights& rights) {
  const std::string dir = directory_of(path);
  // The directory keeps its slash, so "/etc/x" splits into "/etc/" and "x", and a path that ends
  // in a slash names no file.
  if (path.size() <= dir.size()) return -1;
  const unique_fd holder = open_directory(dir);
  return holder.valid() ? replace_durably_at(holder.get(), path.substr(dir.size()), text, rights)
                        : -1;
}

// Failures are passed over in silence. A replacement still being written matches the pattern as
// well, so the caller must not run this while one is under way for the same path.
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
    // The equal length leaves exactly six characters after the prefix, so longer names that begin
    // alike are kept.
    if (name.size() == made.size() && name.substr(0, prefix.size()) == prefix) {
      ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

int replace_file(const std::string& path, std::string_view text) {
  const std::string dir = directory_of(path);
  // Creates only the last level of the directory; one that exists already is fine.
  if (::mkdir(dir.c_str(), 01777) != 0 && errno != EEXIST) return -1;
  return replace_durably(path, text, file_rights{.mode = 0644, .synced = false});
}

// Keeps the trailing slash: "/etc/a.conf" gives "/etc/", and a name without a slash gives "./".
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace bulk_users
