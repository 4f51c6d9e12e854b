/*
 * Runs the bulk_users executable on directories of a test's own, bound over the system paths it
 * uses in a private mount namespace, and collects the outcome. sandbox::start prepares arguments,
 * environment and files, then forks; the child makes the mounts, sets limits and user, and
 * executes the tool. sandbox::finish reaps that child and builds a run_result from its status, its
 * output and any configuration copied back out. Exit statuses 120 to 126 stand for a failed set-up
 * and become exceptions there. In the child the order counts: what may lie below /tmp is opened or
 * bound before /tmp is covered.
 */
#include "e2e/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "common/unique_fd.h"

extern char** environ;

namespace bulk_users::testing {
namespace {

// /tmp last: the sources lie below the old one.
constexpr const char* MOUNT_POINTS[] = {"/etc/asterisk", "/www", "/run", "/var/lib", "/tmp"};
constexpr const char* MKFS_EXT4 = "/sbin/mkfs.ext4";
constexpr const char* MOUNT = "/bin/mount";
// A waiter reports a tool ended by signal N as exit status KILLED_BY_SIGNAL + N.
constexpr int KILLED_BY_SIGNAL = 200;

// Meant for /proc files that already exist, so there is no O_CREAT. A path that cannot be opened
// is passed over and a failed write is not reported.
void write_text(const char* path, const char* text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)!::write(fd, text, std::strlen(text));
    ::close(fd);
  }
}

}  // namespace

// Moves the calling process into a mount namespace of its own, so the callers do it in a forked
// child. Root needs only that; another user first becomes root of a new user namespace, which
// grants the right to mount there.
bool enter_private_mount_namespace() {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else {
    // Read before unshare: inside the new user namespace both ids show as the overflow id until
    // the maps are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // One line of "inside outside count": for uid 1000 it reads "0 1000 1", so root inside is user
    // 1000 outside and no other id exists.
    char map[64];
    std::snprintf(map, sizeof map, "0 %u 1", uid);
    write_text("/proc/self/uid_map", map);
    // Has to come before gid_map: the kernel refuses an unprivileged gid map while setgroups is
    // still allowed.
    write_text("/proc/self/setgroups", "deny");
    std::snprintf(map, sizeof map, "0 %u 1", gid);
    write_text("/proc/self/gid_map", map);
  }
  // Cuts propagation for the whole tree. Where the host's mounts are shared, the later binds would
  // otherwise show up outside this namespace as well.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// An empty answer means the runs are possible. The attempt is made in a forked child, because
// unshare would change the test process itself, and only once, since the static keeps the answer.
std::string why_end_to_end_cannot_run() {
  static const std::string reason = [] {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and static destructors that the child inherited from the test
    // process.
    if (pid == 0) ::_exit(enter_private_mount_namespace() ? 0 : 1);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      return std::string(
          "no private mount namespace can be made here: run as root, or allow "
          "unprivileged user namespaces");
    }
    return std::string();
  }();
  return reason;
}

// As above, an empty answer means yes. Root in a user namespace would not do: the kernel mounts
// ext4 only for real root.
std::string why_no_ext4_image() {
  if (::geteuid() != 0) return "an ext4 image can be mounted only as root";
  if (::access(MKFS_EXT4, X_OK) != 0 || ::access(MOUNT, X_OK) != 0) {
    return std::string(MKFS_EXT4) + " or " + MOUNT + " is missing";
  }
  if (::access("/dev/loop-control", W_OK) != 0) return "no loop devices here";
  return "";
}

namespace {

// stat follows links, so a link to a directory counts as one.
bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Lays every entry of `from` into the empty directory `to`: a link as a
// link, a directory or file bound over one of its own kind; `except` is
// left for the caller.
bool mirror_entries(const std::string& from, const std::string& to,
                    const std::vector<std::string>& except) {
  DIR* dir = ::opendir(from.c_str());
  if (dir == nullptr) return false;
  bool mirrored = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." ||
        std::find(except.begin(), except.end(), name) != except.end()) {
      continue;
    }
    // Avoids a double slash: "/" and "etc" give "/etc", while "/dev" and "null" give "/dev/null".
    const std::string source = (from == "/" ? "" : from) + "/" + name;
    const std::string target = to + "/" + name;
    struct stat st;
    // lstat, so that a link is seen as a link and not as its target. An entry that has gone since
    // readdir is skipped, not counted as a failure.
    if (::lstat(source.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char link[4096];
      const ssize_t length = ::readlink(source.c_str(), link, sizeof link - 1);
      // The test of length comes first: readlink returns -1 on failure, which would turn into a
      // huge size for the string.
      mirrored = mirrored && length >= 0 &&
                 ::symlink(std::string(link, static_cast<std::size_t>(length)).c_str(),
                           target.c_str()) == 0;
      continue;
    }
    // A bind needs a target of a matching kind: a directory for a directory, and an empty file for
    // everything else, sockets and devices included. If open fails, close(-1) fails too, so the
    // one comparison covers both calls.
    const bool made = S_ISDIR(st.st_mode)
                          ? ::mkdir(target.c_str(), 0755) == 0
                          : ::close(::open(target.c_str(), O_WRONLY | O_CREAT, 0644)) == 0;
    // MS_REC brings along the filesystems mounted below the source. Once false, the result stays
    // false, though the loop goes on to the end.
    mirrored = mirrored && made &&
               ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
  }
  ::closedir(dir);
  return mirrored;
}

}  // namespace

// Leaves the root alone when the host has the directories. Otherwise it builds a new root on a
// tmpfs at `scratch`, with the host's entries bound into it, adds what is missing and changes root
// to it, so the host gains no directory. The caller must already be in its private namespace.
bool make_missing_mount_points(const std::string& scratch, bool www_behind_a_link) {
  const bool etc_missing = !is_directory("/etc/asterisk");
  const bool www_missing = !is_directory("/www");
  if (!etc_missing && !www_missing && is_directory("/tmp") && !www_behind_a_link) return true;
  // /etc is left out of the mirror only when /etc/asterisk is missing: bound from the host, it
  // would be the host's own directory, and making asterisk there would change the host.
  if (::mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=0755") != 0 ||
      !mirror_entries("/", scratch, {etc_missing ? "etc" : "", www_behind_a_link ? "www" : ""})) {
    return false;
  }
  if (www_behind_a_link) {
    const std::string www = scratch + "/www";
    if (::mkdir((scratch + "/www.real").c_str(), 0755) != 0 ||
        ::symlink("/www.real", www.c_str()) != 0) {
      return false;
    }
  }
  // The same mirroring one level down: a plain directory with the host's /etc entries bound one by
  // one, which leaves room for an asterisk directory of the run's own.
  if (etc_missing && (::mkdir((scratch + "/etc").c_str(), 0755) != 0 ||
                      !mirror_entries("/etc", scratch + "/etc", {}) ||
                      ::mkdir((scratch + "/etc/asterisk").c_str(), 0755) != 0)) {
    return false;
  }
  // is_directory still sees the host's root, as chroot comes later. A directory found there has
  // been mirrored already, and a second mkdir would fail.
  for (const char* point : {"/www", "/tmp"}) {
    if (www_behind_a_link && std::string(point) == "/www") continue;
    if (!is_directory(point) && ::mkdir((scratch + point).c_str(), 01777) != 0) return false;
  }
  // chroot does not move the working directory, which would otherwise stay outside the new root.
  return ::chroot(scratch.c_str()) == 0 && ::chdir("/") == 0;
}

namespace {

// Puts `source` at `dir`/`name` for the run, where the host has no such
// name: a tmpfs over `dir` holds the host's entries, bound, and `source`
// bound at `name`. `scratch` keeps the host's `dir` in sight meanwhile.
bool give_directory_an_entry(const char* dir, const std::string& name, const std::string& source,
                             const std::string& scratch) {
  const std::string target = std::string(dir) + "/" + name;
  // EEXIST is fine: the directory stays in the sandbox from an earlier run, while the mount on it
  // went away with that run's namespace.
  if ((::mkdir(scratch.c_str(), 0755) != 0 && errno != EEXIST) ||
      ::mount(dir, scratch.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
      ::mount("tmpfs", dir, "tmpfs", MS_NOSUID, "mode=0755,size=64k") != 0 ||
      !mirror_entries(scratch, dir, {name})) {
    return false;
  }
  // Only a place to bind over. An empty file serves for a socket as well as for a program.
  const int made = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
  return made >= 0 && ::close(made) == 0 &&
         ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

// Despite the name this binds single files too, as long as source and target are of the same kind.
bool bind_directory(const std::string& source, const char* target, bool read_only) {
  if (::mount(source.c_str(), target, nullptr, MS_BIND, nullptr) != 0) return false;
  // Read-only takes a second call, since the kernel ignores MS_RDONLY on the mount that creates a
  // bind.
  return !read_only ||
         ::mount(nullptr, target, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

namespace {

// Compares whole paths, so a file below a mount point is not one. start uses this to tell the
// read-only paths its main loop has handled from those it must bind by themselves.
bool is_mount_point(const std::string& path) {
  for (const char* point : MOUNT_POINTS) {
    if (path == point) return true;
  }
  return false;
}

bool contains(const std::vector<std::string>& list, const char* item) {
  for (const auto& entry : list) {
    if (entry == item) return true;
  }
  return false;
}

}  // namespace

// Expects an empty root_, as a directory that already exists makes mkdir fail and the constructor
// throw. "root" is the scratch place for make_missing_mount_points. tmp gets its mode by chmod
// because mkdir's mode is cut by the umask.
sandbox::sandbox() {
  for (const char* dir : {"etc", "www", "run", "var", "tmp", "root"}) {
    if (::mkdir((root_ / dir).c_str(), 0755) != 0) throw std::runtime_error("mkdir failed");
  }
  ::chmod(tmp().c_str(), 01777);
}

namespace {

// The tool's extended attributes (its note of a write that spans a page)
// travel with the file's bytes.
void copy_attributes(const char* from, int to) {
  // Filled with names laid end to end, each closed by a NUL. If the list fails or does not fit,
  // length is -1 and the loop does not run.
  char names[1024];
  const ssize_t length = ::listxattr(from, names, sizeof names);
  // Steps over a name and its NUL: for "user.a" and "user.bc" `at` goes 0, 7, 15, and 15 is the
  // length.
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[8192];
    const ssize_t size = ::getxattr(from, names + at, value, sizeof value);
    // A value that cannot be read, or is larger than the buffer, gives -1 and is left out.
    if (size >= 0) ::fsetxattr(to, names + at, value, static_cast<std::size_t>(size), 0);
  }
}

void copy_attributes(const char* from, const char* to) {
  const int fd = ::open(to, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  copy_attributes(from, fd);
  ::close(fd);
}

// What a directory holds, its files' extended attributes included, to be
// laid again on a filesystem mounted over it.
struct held_file {
  std::string name;
  std::string bytes;
  // Values are kept with their length, since they may hold NUL bytes.
  std::vector<std::pair<std::string, std::string>> attributes;
};

// Looks one level deep and does not descend. It has to run before anything is mounted over `dir`,
// which would hide the files.
std::vector<held_file> hold_files(const std::string& dir) {
  std::vector<held_file> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    held_file file{entry.path().filename().string(), read_file(entry.path().string()), {}};
    char names[1024];
    const ssize_t length = ::listxattr(entry.path().c_str(), names, sizeof names);
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
      char value[8192];
      const ssize_t size = ::getxattr(entry.path().c_str(), names + at, value, sizeof value);
      if (size >= 0)
        file.attributes.emplace_back(names + at,
                                     std::string(value, static_cast<std::size_t>(size)));
    }
    files.push_back(std::move(file));
  }
  return files;
}

void lay_files(const std::string& dir, const std::vector<held_file>& files) {
  for (const auto& file : files) {
    const std::string path = dir + "/" + file.name;
    // The bytes come first, because setxattr needs the file to exist.
    write_file(path, file.bytes);
    for (const auto& [name, value] : file.attributes) {
      ::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0);
    }
  }
}

// In the run's own namespace: a tmpfs of `bytes` over the sandbox's etc
// directory, holding what that directory held.
bool cover_with_tmpfs(const std::string& dir, long long bytes) {
  const std::vector<held_file> files = hold_files(dir);
  const std::string size = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) return false;
  lay_files(dir, files);
  return true;
}

// Runs a program of the system quietly and waits; true when it succeeded.
bool run_quietly(std::vector<std::string> args) {
  // The pointers lead into `args`, taken by value so that the strings are writable and outlive the
  // fork.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // A program that could not be executed ends with 127 and so counts as failed.
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Takes all free space but one block, as a disk about to be full.
bool fill_but_one_block(const std::string& dir) {
  const std::string filler = dir + "/filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  // Matches the block size given to mkfs, so each write takes one data block until the disk has no
  // more.
  const char block[1024] = {};
  while (fd >= 0 && ::write(fd, block, sizeof block) == static_cast<ssize_t>(sizeof block)) {
  }
  struct stat st;
  // The first fsync makes ext4 really allocate what it may have put off, so the space is taken
  // before the last block is given back. A filler of 921600 bytes is cut to 920576, which frees
  // one block of 1024.
  const bool filled = fd >= 0 && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0 &&
                      ::ftruncate(fd, st.st_size - 1024) == 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  ::sync();
  return filled;
}

// In the run's own namespace: a small ext4 image over the sandbox's etc
// directory, holding what that directory held.
bool cover_with_ext4(const std::string& dir, const std::string& image,
                     const run_options::ext4_image& how) {
  const std::vector<held_file> files = hold_files(dir);
  // Empties an image left by an earlier run, so that growing it again below yields only zeros. On
  // a first run there is none, hence ENOENT passes.
  if (::truncate(image.c_str(), 0) != 0 && errno != ENOENT) return false;
  write_file(image, "");
  // 1 MiB in blocks of 1024 bytes is 1024 blocks. No journal takes a share of them, and with -m 0
  // none is held back for root, so free space means the same to every user.
  if (::truncate(image.c_str(), 1024 * 1024) != 0 ||
      !run_quietly({MKFS_EXT4, "-q", "-F", "-b", "1024", "-I", "128", "-m", "0", "-O",
                    "^has_journal", image}) ||
      !run_quietly({MOUNT, "-o", "loop", image, dir})) {
    return false;
  }
  lay_files(dir, files);
  const std::string config = dir + "/users_extension.conf";
  // Set only after lay_files, which could not write to an immutable file. If both options are set,
  // immutable wins.
  if (how.append_only_config || how.immutable_config) {
    const int fd = ::open(config.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const int flag = how.immutable_config ? FS_IMMUTABLE_FL : FS_APPEND_FL;
    // The present flags are read first and one bit is added, so the others survive the write.
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= flag, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) ::close(fd);
    if (!set) return false;
  }
  // Filling comes last, so that it takes just what the files have left over.
  return !how.one_block_free || fill_but_one_block(dir);
}

// A tmpfs of two pages over /www with an empty log directory and a file
// that takes the rest of its space.
bool fill_a_tmpfs_over_www() {
  if (::mount("tmpfs", "/www", "tmpfs", 0, "size=8192") != 0 || ::mkdir("/www/log", 0755) != 0) {
    return false;
  }
  const int fd = ::open("/www/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const char block[512] = {};
  // Writes of 512 bytes until one fails for want of space, at most 16 for 8192 bytes. Only a
  // filler that could not be opened counts as a failure.
  while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
  }
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

}  // namespace

// Returns while the tool may still be running; finish must be called once for each result, to reap
// the process and close the terminal. Failures in this process throw, those in the child show as
// exit statuses.
running_tool sandbox::start(const std::vector<std::string>& words,
                            const run_options& options) const {
  // In the order of MOUNT_POINTS: the child pairs the two lists by index, so a change to one needs
  // the same change to the other.
  const std::string sources[] = {etc(), www(), run_dir(), lib(), tmp()};
  running_tool tool;
  // The counter gives each run its own output files, so several can be under way at once.
  tool.out_path = root_ / ("stdout." + std::to_string(runs_++));
  std::vector<std::string> argv_text = {"bulk_users"};
  argv_text.insert(argv_text.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // Taken only after the last insertion, as growth of the vector would move the strings away from
  // under these pointers. The same holds for envp below.
  for (auto& word : argv_text) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    // The old PATH is dropped, not just followed by a new one: with two entries, which one counts
    // would depend on the reader.
    if (options.path && std::strncmp(*e, "PATH=", 5) == 0) continue;
    // The ids of a sudo caller stay out unless options.environment, which is appended after this
    // filter, names them.
    if (std::strncmp(*e, "SUDO_UID=", 9) == 0 || std::strncmp(*e, "SUDO_GID=", 9) == 0) continue;
    env_text.emplace_back(*e);
  }
  if (options.path) env_text.push_back("PATH=" + *options.path);
  env_text.insert(env_text.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Unlike the output files, these two have one fixed name for each sandbox, so runs with an etc
  // filesystem of their own must not overlap.
  const std::string copy_back = root_ / "etc.after";
  const std::string allocation = root_ / "etc.allocation";

  std::string terminal_name;
  if (options.stderr_on_terminal) {
    // O_NOCTTY keeps it from becoming the test's controlling terminal, and O_CLOEXEC keeps the
    // master end out of the tool.
    tool.terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tool.terminal < 0 || ::grantpt(tool.terminal) != 0 || ::unlockpt(tool.terminal) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    terminal_name = ::ptsname(tool.terminal);
  }
  // Opened before /tmp is covered: the build may lie below it.
  const int executable = ::open(BULK_USERS_EXECUTABLE, O_PATH | O_CLOEXEC);
  if (executable < 0) throw std::runtime_error("cannot open " BULK_USERS_EXECUTABLE);
  if (options.input) write_file(tool.out_path + ".in", *options.input);
  std::fflush(nullptr);
  tool.pid = ::fork();
  if (tool.pid < 0) throw std::runtime_error("fork failed");
  if (tool.pid == 0) {
    int out = ::open(tool.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = terminal_name.empty()
                  ? ::open((tool.out_path + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                  : ::open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
    if (!terminal_name.empty() && err >= 0) {  // raw: what the tool writes, byte for byte
      termios settings;
      if (::tcgetattr(err, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(err, TCSANOW, &settings);
      }
    }
    // The output file has been created all the same, so finish finds an empty one.
    if (options.stdout_fd >= 0) out = options.stdout_fd;
    if (options.input) {
      const int in = ::open((tool.out_path + ".in").c_str(), O_RDONLY);
      if (in < 0 || ::dup2(in, STDIN_FILENO) < 0) ::_exit(120);
      ::close(in);
    }
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
        !enter_private_mount_namespace() ||
        !make_missing_mount_points(root_ / "root", options.www_behind_a_link)) {
      ::_exit(120);
    }
    // A run's audit line reaches the test's socket where it asks for one,
    // and not the host's system log where /dev/null can stand in for it (a
    // /dev/log behind a link into /run is hidden by the run's own /run).
    struct stat host_log;
    if (!options.system_log && ::stat("/dev/log", &host_log) == 0 && S_ISSOCK(host_log.st_mode)) {
      (void)::mount("/dev/null", "/dev/log", nullptr, MS_BIND, nullptr);
    }
    if ((options.system_log &&
         !give_directory_an_entry("/dev", "log", *options.system_log, root_ / "host-dev")) ||
        (options.asterisk_console &&
         !give_directory_an_entry("/usr/sbin", "asterisk", *options.asterisk_console,
                                  root_ / "host-sbin")) ||
        (options.group_file && !bind_directory(*options.group_file, "/etc/group", true))) {
      ::_exit(127);
    }
    if (options.umask) ::umask(*options.umask);
    ::close(out);
    ::close(err);
    // Opened before /tmp is covered, like the executable.
    int copy_back_fd = -1;
    int allocation_fd = -1;
    // A negative size means no tmpfs. When an ext4 image is asked for too, the image is used.
    const bool own_etc = options.etc_tmpfs_bytes >= 0 || options.etc_ext4.has_value();
    if (own_etc) {
      copy_back_fd = ::open(copy_back.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      allocation_fd = ::open(allocation.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const bool covered = options.etc_ext4
                               ? cover_with_ext4(etc(), root_ / "etc.img", *options.etc_ext4)
                               : cover_with_tmpfs(etc(), options.etc_tmpfs_bytes);
      if (copy_back_fd < 0 || !covered) ::_exit(125);
    }
    // Before /tmp is covered, like the executable.
    if (options.converter && !bind_directory(*options.converter, BULK_USERS_DOS2UNIX, false)) {
      ::_exit(121);
    }
    // The sources are named by host paths, so /tmp has to come last. A path that was covered above
    // now leads to the new filesystem, and that is what gets bound.
    for (std::size_t i = 0; i < std::size(MOUNT_POINTS); ++i) {
      if (!bind_directory(sources[i], MOUNT_POINTS[i],
                          contains(options.read_only, MOUNT_POINTS[i]))) {
        ::_exit(121);
      }
    }
    // After the loop, so that it lies on top of the sandbox's /www and not beneath it.
    if (options.full_www && !fill_a_tmpfs_over_www()) ::_exit(125);
    for (const auto& path : options.read_only) {  // a single file, bound over itself
      if (!is_mount_point(path) && !bind_directory(path, path.c_str(), true)) {
        ::_exit(121);
      }
    }
    // Comes after the read-only binds, since a remount without MS_RDONLY lifts the restriction for
    // this path alone. One file can thus be writable inside a read-only directory.
    for (const auto& path : options.writable) {  // bound over itself, then made writable
      if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT, nullptr) != 0) {
        ::_exit(121);
      }
    }
    // An ignored signal stays ignored across exec, so a write past the limit fails with EFBIG
    // instead of ending the tool.
    if (options.file_size_limit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                   static_cast<rlim_t>(options.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(122);
    }
    if (::chdir("/") != 0) ::_exit(123);
    // Groups go first and the user last, as after setuid there is no right left to change groups.
    // The one number serves as both user and group id.
    if (options.as_user && (::setgroups(0, nullptr) != 0 || ::setgid(*options.as_user) != 0 ||
                            ::setuid(*options.as_user) != 0)) {
      ::_exit(123);
    }
    if (options.shell) {
      // The executable by its descriptor, whatever the build's path.
      if (::dup2(executable, 9) != 9 || ::mount("tmpfs", "/root", "tmpfs", 0, "size=1m") != 0) {
        ::_exit(125);
      }
      // words.at(0) is a whole shell line: "bulk_users x | wc -l" runs with bulk_users as a
      // function that starts descriptor 9. dup2 clears close-on-exec, so 9 is still open in the
      // shell. The shell replaces this process, so the gate and the waiter below do not apply.
      std::string line = "bulk_users() { /proc/self/fd/9 \"$@\"; }; " + words.at(0);
      char sh[] = "/bin/sh";
      char dash_c[] = "-c";
      char* shell_argv[] = {sh, dash_c, line.data(), nullptr};
      ::execve(sh, shell_argv, envp.data());
      ::_exit(124);
    }
    // Each waiting run takes one byte. End of file, with no byte left, ends it with 126.
    if (options.start_gate >= 0) {  // set up: now wait for the others
      char go;
      if (::read(options.start_gate, &go, 1) != 1) ::_exit(126);
    }
    // Without a waiter the tool takes over this very process, so finish sees its exit or signal
    // directly.
    if (!own_etc && options.kill_after_us < 0) {
      ::fexecve(executable, argv.data(), envp.data());
      ::_exit(124);
    }
    // A waiter stays in the namespace: it kills the tool when asked and,
    // since a tmpfs vanishes with the namespace, copies its file back out.
    const pid_t tool_pid = ::fork();
    if (tool_pid == 0) {
      ::fexecve(executable, argv.data(), envp.data());
      ::_exit(124);
    }
    if (options.kill_after_us >= 0) {
      ::usleep(static_cast<useconds_t>(options.kill_after_us));
      ::kill(tool_pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(tool_pid, &status, 0) < 0) {
    }
    struct stat config_stat;
    if (copy_back_fd >= 0 && ::stat("/etc/asterisk/users_extension.conf", &config_stat) == 0) {
      // Size and allocated bytes, as finish reads them back. st_blocks counts units of 512
      // whatever the filesystem's block: 5000 bytes in two 4096-byte blocks give "5000 8192".
      const std::string sizes = std::to_string(config_stat.st_size) + " " +
                                std::to_string(config_stat.st_blocks * 512) + "\n";
      if (::write(allocation_fd, sizes.data(), sizes.size()) < 0) ::_exit(125);
    }
    if (copy_back_fd >= 0 && file_exists("/etc/asterisk/users_extension.conf")) {
      // "=" first: an empty file still tells that the file was there.
      const std::string bytes = "=" + read_file("/etc/asterisk/users_extension.conf");
      if (::write(copy_back_fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ::_exit(125);
      }
      // By the descriptor: the host's copy may lie below the covered /tmp.
      copy_attributes("/etc/asterisk/users_extension.conf", copy_back_fd);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : KILLED_BY_SIGNAL + WTERMSIG(status));
  }
  ::close(executable);
  return tool;
}

// Blocks until the child has ended and reads its files only then, when they are complete. The
// tool's own exit statuses must keep clear of 120 to 126 and 201 to 254, which carry other
// meanings here.
run_result sandbox::finish(const running_tool& tool,
                           std::optional<std::chrono::milliseconds> limit) const {
  int status = 0;
  rusage usage{};
  run_result result;
  if (limit) {
    // The process's own descriptor becomes readable when it ends.
    const unique_fd ended(static_cast<int>(::syscall(SYS_pidfd_open, tool.pid, 0)));
    pollfd ready{ended.get(), POLLIN, 0};
    // Only 0 from poll means the time ran out. Without a process descriptor the wait below goes on
    // with no limit.
    const int waited = ended.valid() ? ::poll(&ready, 1, static_cast<int>(limit->count())) : 1;
    if (waited == 0) {
      ::kill(tool.pid, SIGKILL);
      result.timed_out = true;
    }
  }
  while (::wait4(tool.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.out = read_file(tool.out_path);
  if (tool.terminal >= 0) {
    // Starts with what wait_for_terminal_text has already taken off the terminal, then adds the
    // rest. Non-blocking, so the reading stops when nothing is left.
    result.err = tool.terminal_read;
    ::fcntl(tool.terminal, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = ::read(tool.terminal, buffer, sizeof buffer)) > 0;) {
      result.err.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(tool.terminal);
  } else {
    result.err = read_file(tool.out_path + ".err");
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // 209 becomes signal 9 with status -1, the same result as for a tool that was killed without a
  // waiter. 255 stays an ordinary exit status.
  if (result.status > KILLED_BY_SIGNAL && result.status < 256 && result.status != 255) {
    result.signal = result.status - KILLED_BY_SIGNAL;  // reported by the waiter
    result.status = -1;
  }
  result.peak_rss_kib = usage.ru_maxrss;
  if (result.status >= 120 && result.status <= 126) {
    throw std::runtime_error("sandbox set-up failed with " + std::to_string(result.status));
  }
  // Removed once read, so that a later run without an etc of its own does not report these sizes.
  if (const std::string sizes = read_file(root_ / "etc.allocation"); !sizes.empty()) {
    std::sscanf(sizes.c_str(), "%lld %lld", &result.config_size, &result.config_allocated);
    ::unlink((root_ / "etc.allocation").c_str());
  }
  const std::string copy_back = root_ / "etc.after";
  if (file_exists(copy_back)) {
    const std::string bytes = read_file(copy_back);
    // An empty file means that no configuration was there to copy, and nothing is written. "="
    // alone stands for an empty configuration; substr drops that mark.
    if (!bytes.empty()) {
      write_file(etc("users_extension.conf"), bytes.substr(1));
      copy_attributes(copy_back.c_str(), etc("users_extension.conf").c_str());
    }
    ::unlink(copy_back.c_str());
  }
  return result;
}

bool wait_for_terminal_text(running_tool& tool, const std::string& text,
                            std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  ::fcntl(tool.terminal, F_SETFL, O_NONBLOCK);
  // Searches all text gathered so far, so a match split over two reads is found. What is read
  // stays in terminal_read for finish.
  while (tool.terminal_read.find(text) == std::string::npos) {
    pollfd ready{tool.terminal, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // poll gets only the time that remains, so many small pieces of output cannot stretch the
    // limit.
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(tool.terminal, buffer, sizeof buffer);
    if (n <= 0) return false;
    tool.terminal_read.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

constexpr std::uint32_t CHANGES =
    IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE;

// Watches `dir` and the directories below it, by their watch descriptors.
void watch_tree(int inotify, const std::string& dir, std::map<int, std::string>& watched) {
  // The watch is set before the listing, so a subdirectory made in between turns up in the listing
  // or as an event.
  const int wd = ::inotify_add_watch(inotify, dir.c_str(), CHANGES);
  // inotify gives the same descriptor for a directory it already watches, which ends the descent
  // there.
  if (wd < 0 || watched.count(wd) != 0) return;
  watched[wd] = dir;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    // Links are not followed, so the walk stays within the tree and cannot run in circles.
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      watch_tree(inotify, entry.path().string(), watched);
    }
  }
}

}  // namespace

// Tests `holds` at least once, even with a limit of zero, and again after each batch of changes.
// False means that the time ran out or that waiting failed.
bool comes_true_in(const std::string& dir, const std::function<bool()>& holds,
                   std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  unique_fd inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!inotify.valid()) return false;
  std::map<int, std::string> watched;
  watch_tree(inotify.get(), dir, watched);  // before the first test: no change is missed
  while (!holds()) {
    pollfd ready{inotify.get(), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A poll that times out is not yet a failure here: the loop tests `holds` once more before the
    // spent time ends it.
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) < 0) return false;
    alignas(inotify_event) char buffer[4096];
    // Empties the queue before the next test, so that a burst of changes costs few tests. The
    // descriptor is non-blocking, so the read fails once the queue is empty.
    for (ssize_t n; (n = ::read(inotify.get(), buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // Watches do not reach into new directories, so one that is created or moved in gets its
        // own. Files already inside it raise no event, but the test of `holds` after this batch
        // sees them.
        if ((event->mask & IN_ISDIR) != 0 && (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0 &&
            watched.count(event->wd) != 0) {
          watch_tree(inotify.get(), watched[event->wd] + "/" + event->name, watched);
        }
        // Events vary in length: len counts the name with its padding, so a header of 16 bytes and
        // a len of 16 put the next event 32 bytes on.
        at += sizeof(inotify_event) + event->len;
      }
    }
  }
  return true;
}

run_result sandbox::run(const std::vector<std::string>& words, const run_options& options) const {
  return finish(start(words, options));
}

}  // namespace bulk_users::testing
