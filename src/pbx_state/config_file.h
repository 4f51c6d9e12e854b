// USERS_CONFIG_FILE, opened once under the run lock: every reading of it
// and every append use this one descriptor.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace bulk_users {

/// read: a check or an export; write: a run, which repairs and appends.
enum class config_access { read, write };

/// How a rewrite of the configuration ended.
enum class [[nodiscard]] replace_outcome{
    replaced,
    /// Another writer changed the file after it was read: nothing was changed.
    changed_meanwhile,
    failed,
};

/// Why a rewrite failed.
struct rewrite_refusal {
  enum class cause { none, other_link, append_only, immutable, system };
  cause why = cause::none;
  int error = 0;  ///< errno, for a system cause
};

class config_file {
 public:
  /// Opens `path` where it exists: for reading and appending (write), or
  /// reading alone. A file that cannot be opened for appending is still
  /// read; its first append reports the failure. It is reached as
  /// open_trusted_file reaches a file, its own backup link allowed. 0, also
  /// where the file is missing; -1 when it exists and cannot be opened for
  /// reading, or is refused.
  [[nodiscard]] int open(const std::string& path, config_access access);

  const std::string& path() const { return path_; }
  /// True when the file exists but could not be opened.
  bool unreadable() const { return unreadable_; }
  /// The descriptor, or -1 while there is no file.
  [[nodiscard]] int fd() const { return fd_.get(); }
  /// The file's device and inode, among the rest of its fstat when opened.
  const struct stat& identity() const { return identity_; }
  /// The file is read up to here: where a torn section begins; whole
  /// when unset.
  std::optional<off_t> read_limit() const { return read_limit_; }

  /// Under the exclusive lock: cuts off a section a killed request left
  /// torn, or removes a stale note. 0, or -1 when it cannot be cut.
  [[nodiscard]] int repair_torn_section();
  /// Without changing anything: reads as the cut would leave the file and,
  /// with `foresee_cut`, tells whether a run could make it. 0, or -1 when a
  /// run could not cut the torn section.
  [[nodiscard]] int read_as_repaired(bool foresee_cut);

  /// The descriptor to append to, creating the file where it is missing:
  /// private from its first byte, then root's and Asterisk's group's
  /// (`asterisk_conf` names it). -1 when it cannot be opened for appending.
  [[nodiscard]] int open_for_append(const std::string& asterisk_conf);
  /// Flushes what was appended to disk, and the directory entry of a file
  /// this run created. 0, or -1.
  [[nodiscard]] int sync_appended();

  /// Cuts the file back to `size` and syncs it; 0, or -1 where it cannot
  /// be written or cut (an append-only file).
  [[nodiscard]] int cut_to(off_t size);

  /// True while `path` still names the file this descriptor holds.
  bool is_still_at_path() const;

  /// The file's bytes up to its read limit into `text`, noting its state
  /// as read; 0 (also where there is no file), or -1 on a read error.
  [[nodiscard]] int read_contents(std::string& text);

  /// Notes the file's size, modification and change time now, as what a
  /// rewrite or a cut is made from.
  [[nodiscard]] int note_state();
  /// True while the file's size, modification and change time are still as
  /// note_state (or read_contents) saw them: no writer that skips the run
  /// lock has changed it since.
  bool unchanged_since_noted() const;

  /// Under the exclusive lock, replaces the file whole by `text`: a new file
  /// beside it with its owner, group and mode, synced; the current one kept
  /// as `path` + ".bak" (a hard link, replacing an older backup); then,
  /// while `path` still names this file, the new one renamed over it and the
  /// directory synced (a file this request created keeps no backup). A
  /// file that is a symlink, has another hard link or
  /// may only be appended to is never replaced. From then on this holds the
  /// new file. The file must still be as read_contents saw it just before
  /// the backup is linked and again just before the rename; else nothing
  /// is changed (changed_meanwhile).
  [[nodiscard]] replace_outcome replace_contents(std::string_view text);
  /// After replace_contents replaced the file: its directory could not be
  /// synced, so a crash may still bring back the old file.
  bool directory_unsynced() const { return directory_unsynced_; }
  /// What writers that skip the lock appended to the old file after its
  /// last look and before the rename, carried over to the end of the new
  /// one by the last replace_contents.
  const std::string& late_appends() const { return late_appends_; }
  /// The backup a rewrite kept beside the file: its text and stat, reached
  /// from the directory's descriptor; 0, or -1 where there is none that
  /// is a regular file with one name.
  [[nodiscard]] int read_backup(std::string& text, struct stat& st) const;
  /// The directory that holds the file, as its path names it.
  std::string directory() const;
  /// Why the last replace_contents failed.
  const rewrite_refusal& refusal() const { return refusal_; }

 private:
  [[nodiscard]] int open_at_path(int flags);
  void carry_late_appends(int old, off_t read_size);
  [[nodiscard]] replace_outcome failed_by(rewrite_refusal::cause why, int error);

  std::string path_;
  std::string backup_name_;  ///< the name of the tool's backup link, beside it
  unique_fd dir_;            ///< the directory that holds it (O_PATH), once opened
  std::string name_;         ///< its name there
  unique_fd fd_;
  bool appendable_ = false;
  bool unreadable_ = false;
  bool created_ = false;
  bool directory_unsynced_ = false;
  std::string late_appends_;
  struct stat identity_ {};
  struct stat noted_ {};
  rewrite_refusal refusal_;
  std::optional<off_t> read_limit_;
};

}  // namespace bulk_users
