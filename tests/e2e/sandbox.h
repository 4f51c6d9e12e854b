// Runs the shipped executable at its fixed paths inside a private mount
// namespace, with fresh directories bound over /etc/asterisk, /www, /tmp,
// /run (the run lock) and /var/lib (the journal).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace bulk_users::testing {

/// Moves the calling process into a mount namespace of its own (and, when
/// not root, a user namespace mapping it to root); false on failure.
bool enter_private_mount_namespace();

/// Why the shipped executable cannot be run at its fixed paths here, or ""
/// when it can: a private mount namespace must be possible (as root, or
/// with unprivileged user namespaces).
std::string why_end_to_end_cannot_run();

/// In a private mount namespace: where /etc/asterisk, /www or /tmp is
/// missing on the host, makes it in the namespace alone. The calling process
/// then runs in a new root on a tmpfs mounted at `scratch` (an empty
/// directory), which holds every entry of the host's root bound in, and of
/// /etc where /etc/asterisk is missing, beside the missing directories.
/// The host gets no new directory. With `www_behind_a_link`, the new root
/// is made in any case, and its /www is a link to /www.real. False on
/// failure.
bool make_missing_mount_points(const std::string& scratch, bool www_behind_a_link = false);

/// Why no ext4 image can be mounted for a run here, or "" when one can.
std::string why_no_ext4_image();

/// Binds `source` over `target`, read-only when asked; false on failure.
bool bind_directory(const std::string& source, const char* target, bool read_only);

struct run_options {
  /// Any of "/etc/asterisk", "/www", "/tmp", "/run", "/var/lib", or a file
  /// below them.
  std::vector<std::string> read_only;
  /// Files below a read-only mount point that stay writable.
  std::vector<std::string> writable;
  std::optional<std::string> path;  ///< PATH for the run; the test's own when unset
  long long file_size_limit = -1;   ///< RLIMIT_FSIZE, with SIGXFSZ ignored
  /// When set, /etc/asterisk is a tmpfs of this many bytes holding a copy of
  /// the sandbox's etc files; users_extension.conf is copied back afterwards.
  long long etc_tmpfs_bytes = -1;
  /// SIGKILL the tool this many microseconds after it starts, when set.
  long long kill_after_us = -1;
  /// When set, /etc/asterisk is a small ext4 image (1 KiB blocks, 128-byte
  /// inodes) holding a copy of the sandbox's etc files, their extended
  /// attributes included; users_extension.conf is copied back afterwards.
  /// Needs root: see ext4_images_can_be_made().
  struct ext4_image {
    bool append_only_config = false;  ///< chattr +a on users_extension.conf
    bool immutable_config = false;    ///< chattr +i on users_extension.conf
    bool one_block_free = false;      ///< filled but for one block
  };
  std::optional<ext4_image> etc_ext4;
  /// The first word is a shell command line, run by /bin/sh with
  /// bulk_users the executable under test and a private tmpfs over /root.
  bool shell = false;
  /// Standard error is a pseudo-terminal, as for a person at a shell.
  bool stderr_on_terminal = false;
  /// /www is a full tmpfs holding an empty log directory.
  bool full_www = false;
  /// A host file bound over the converter's fixed path for the run.
  std::optional<std::string> converter;
  /// Set in the run's environment ("NAME=value"); SUDO_UID and SUDO_GID
  /// are never passed on from the test's own.
  std::vector<std::string> environment;
  /// The account the tool runs as, when set (root makes it).
  std::optional<uid_t> as_user;
  /// The run's umask, when set.
  std::optional<mode_t> umask;
  /// A descriptor of the test's to be the run's standard output (a pipe),
  /// in place of the file that run_result.out reads.
  int stdout_fd = -1;
  /// When set, the run, once set up, waits to read a byte from this
  /// descriptor before the tool starts: runs released together start
  /// together.
  int start_gate = -1;
  /// A file of the test's bound over /etc/group for the run, when set: an
  /// asterisk group the host lacks.
  std::optional<std::string> group_file;
  /// A program of the test's at /usr/sbin/asterisk for the run, when set:
  /// a stand-in for Asterisk's console.
  std::optional<std::string> asterisk_console;
  /// A socket of the test's, bound at /dev/log for the run, when set.
  std::optional<std::string> system_log;
  /// The run's standard input holds these bytes, when set.
  std::optional<std::string> input;
  /// "/" is a copy of the host's in which /www is a link, made by root, to
  /// the directory that the sandbox's www is bound over.
  bool www_behind_a_link = false;
};

inline run_options read_only(const std::string& mount_point) {
  run_options options;
  options.read_only = {mount_point};
  return options;
}
inline run_options file_size_limit(std::size_t bytes) {
  run_options options;
  options.file_size_limit = static_cast<long long>(bytes);
  return options;
}
inline run_options search_path(const std::string& path) {
  run_options options;
  options.path = path;
  return options;
}
inline run_options with_converter(const std::string& host_file) {
  run_options options;
  options.converter = host_file;
  return options;
}

struct run_result {
  std::string out;         ///< standard output
  std::string err;         ///< standard error
  int status = -1;         ///< exit status, or -1 when it did not exit
  int signal = 0;          ///< the signal that ended it, or 0
  long peak_rss_kib = 0;   ///< of the tool's process
  bool timed_out = false;  ///< killed by finish() at its time limit
  /// With a tmpfs or ext4 /etc/asterisk: the configuration's size and the
  /// bytes its blocks take there, before it is copied back (-1: no file).
  long long config_size = -1;
  long long config_allocated = -1;
};

/// A run started and not yet waited for.
struct running_tool {
  pid_t pid = -1;
  std::string out_path;
  int terminal = -1;          ///< the pseudo-terminal's master, when stderr is one
  std::string terminal_read;  ///< what wait_for_terminal_text has read of it so far
};

/// Reads the run's pseudo-terminal until it has shown `text`; false when
/// `limit` passes first. finish() still gives everything shown.
bool wait_for_terminal_text(running_tool& tool, const std::string& text,
                            std::chrono::milliseconds limit);

/// Waits, without sleeping, until `holds()` is true: it is tested again at
/// each change inotify reports in `dir` or a directory below it that exists
/// or is made meanwhile (a file made, renamed in, written, closed or its
/// attributes changed). False when `limit` passes first.
bool comes_true_in(const std::string& dir, const std::function<bool()>& holds,
                   std::chrono::milliseconds limit);

class sandbox {
 public:
  sandbox();

  /// Host paths of the directories seen by the tool as /etc/asterisk, /www,
  /// /tmp, /run and /var/lib.
  std::string etc(const std::string& name = "") const { return root_ / ("etc" + slash(name)); }
  std::string www(const std::string& name = "") const { return root_ / ("www" + slash(name)); }
  std::string tmp(const std::string& name = "") const { return root_ / ("tmp" + slash(name)); }
  std::string run_dir(const std::string& name = "") const { return root_ / ("run" + slash(name)); }
  std::string lib(const std::string& name = "") const { return root_ / ("var" + slash(name)); }
  /// The run lock and the journal, as the host sees them.
  std::string lock_file() const { return run_dir("bulk_users.lock"); }
  std::string journal() const { return lib("bulk-users/journal"); }

  /// The host directory that holds etc, www and tmp.
  const std::string& root() const { return root_.path(); }
  std::string run_log() const { return read_file(www("log/bulk_users.log")); }
  /// Every file the tool sees under /etc/asterisk, /www, /tmp, /run and
  /// /var/lib ("run/..." and "var/..." for the last two).
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const char* dir : {"etc", "www", "tmp", "run", "var"}) {
      for (const auto& [path, state] : snapshot(root_ / dir))
        all[std::string(dir) + "/" + path] = state;
    }
    return all;
  }
  std::string config() const { return read_file(etc("users_extension.conf")); }

  /// Runs "bulk_users" followed by `words`.
  run_result run(const std::vector<std::string>& words, const run_options& options = {}) const;
  /// Starts such a run; several may run at once.
  running_tool start(const std::vector<std::string>& words, const run_options& options = {}) const;
  /// Waits for a started run; with a limit, SIGKILLs it once the limit has
  /// passed, and says so.
  run_result finish(const running_tool& tool,
                    std::optional<std::chrono::milliseconds> limit = std::nullopt) const;

 private:
  static std::string slash(const std::string& name) { return name.empty() ? "" : "/" + name; }
  temp_dir root_;
  mutable int runs_ = 0;
};

/// The sample general settings file used by most cases.
inline const char* const SAMPLE_GENERAL_SETTINGS =
    "transfer = yes\ntype = friend\ncall-limit = 4\nhost = dynamic\nhasvoicemail = yes\n"
    "vmsecret = 1234\nnat = no\nallow = ulaw,alaw\nhasmanager = no\n";

}  // namespace bulk_users::testing
