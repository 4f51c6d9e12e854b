// A replacement is made beside the file, exclusively, under a name no
// administrator's own copy takes, and renamed over it from the same
// directory's descriptor.
#include "common/durable_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/fd_io.h"
#include "common/file_changes.h"
#include "common/trusted_open.h"

namespace bulk_users {

namespace {

// A name no administrator's own copy takes ("users_extension.conf.201612"
// would otherwise be a leftover to remove).
constexpr std::string_view REPLACEMENT_SUFFIX = ".bulk_users-XXXXXX";

// O_PATH needs no read permission on the directory and is enough for the openat, renameat and
// unlinkat calls made from it.
unique_fd open_directory(const std::string& dir) {
  return unique_fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

// Each planned fault uses up one call, which then fails with EIO as a bad disk would.
int sync_directory_at(int dir) {
  if (test_faults().failing_directory_syncs > 0) {
    --test_faults().failing_directory_syncs;
    errno = EIO;
    return -1;
  }
  // fsync refuses an O_PATH descriptor (EBADF), so the same directory is opened again through "."
  // for reading.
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
  // O_EXCL makes a name already in use fail with EEXIST, and only that leads to another draw; any
  // other error returns at once as an invalid descriptor.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) break;
    made = stem.substr(0, stem.size() - 6);
    // `sizeof LETTERS` counts the closing NUL, so the remainder is by 62: byte 61 gives '9', byte
    // 62 gives 'A' again.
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
  // The owner comes before the mode, because a change of owner can clear the set-user-ID and
  // set-group-ID bits that fchmod sets.
  const bool owned =
      (rights.owner == static_cast<uid_t>(-1) && rights.group == static_cast<gid_t>(-1)) ||
      ::fchown(fd.get(), rights.owner, rights.group) == 0;
  // The order matters: the text is on disk before the name points to it, or a crash after the
  // rename could leave an empty or partial file. The close comes before the rename too, so that an
  // error it reports still leaves the old file in place.
  const bool written = owned && ::fchmod(fd.get(), rights.mode) == 0 &&
                       write_all(fd.get(), text) == 0 &&
                       (!rights.synced || ::fsync(fd.get()) == 0) && fd.close() == 0 &&
                       ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
  if (!written) {
    ::unlinkat(dir, temp.c_str(), 0);
    return -1;
  }
  // With `synced` false, `directory_synced` has no effect.
  return rights.synced && rights.directory_synced ? sync_directory_at(dir) : 0;
}

int replace_durably(const std::string& path, std::string_view text, const file_rights& rights) {
  const std::string dir = directory_of(path);
  // A path that ends in a slash is all directory and names no file to replace.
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
  // Reached as every directory of the tool is, never through a link
  // another account made.
  directory_lookup holder;
  // The mode 0 makes no missing directory; `complete` is then false and there is nothing to
  // remove.
  if (look_up_directory(dir, 0, holder) != 0 || !holder.complete) return;
  unique_fd listed(::openat(holder.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* listing = listed.valid() ? ::fdopendir(listed.get()) : nullptr;
  // A failed fdopendir has not taken the descriptor, so `listed` still closes it.
  if (listing == nullptr) return;
  listed.release();  // closedir closes it
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    // The last six characters are not compared, so a replacement still being written matches as
    // well: run this only while nobody replaces `path`, or their rename fails.
    if (name.size() == made.size() && name.substr(0, prefix.size()) == prefix) {
      ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

int replace_file(const std::string& path, std::string_view text) {
  const std::string dir = directory_of(path);
  // Only the last directory of the path is made; a missing parent fails here.
  if (::mkdir(dir.c_str(), 01777) != 0 && errno != EEXIST) return -1;
  return replace_durably(path, text, file_rights{.mode = 0644, .synced = false});
}

}  // namespace bulk_users
