// The one privileged file layer: every path, suffix and temporary name
// of the tool, the walk that reaches a file without following a link
// another account made, and every call that changes a file as root
// (create, append, truncate, link, rename, an extended attribute, owner
// and mode). Other modules hand it descriptors and text.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"

namespace bulk_users {

/// The PBX's extension configuration, read for numbers in use and appended to.
inline constexpr std::string_view USERS_CONFIG_FILE = "/etc/asterisk/users_extension.conf";
/// Asterisk's users.conf, which includes USERS_CONFIG_FILE: the file that
/// Asterisk reads the extensions through.
inline constexpr std::string_view USERS_CONF_FILE = "/etc/asterisk/users.conf";
/// The PJSIP wizard file kept in step with every request, where it exists.
inline constexpr std::string_view DERIVED_PJSIP_FILE = "/etc/asterisk/users_pjsip_wizard.conf";
/// The derived mailboxes, for voicemail.conf's users' context to include.
inline constexpr std::string_view DERIVED_VOICEMAIL_FILE = "/etc/asterisk/users_voicemail.conf";
/// The derived manager logins, for manager.conf to include.
inline constexpr std::string_view DERIVED_MANAGER_FILE = "/etc/asterisk/users_manager.conf";
/// The dial plan's settings: [general]'s userscontext holds the users' hints.
inline constexpr std::string_view EXTENSIONS_CONF_FILE = "/etc/asterisk/extensions.conf";
/// The PBX's general extension settings, copied into generated sections.
inline constexpr std::string_view USER_CONFIG_GENERAL_FILE = "/etc/asterisk/users_general.ini";
/// The list of configured numbers, rebuilt at every start and left in place.
inline constexpr std::string_view TEMP_USERS_NUMBER_FILE = "/tmp/users_number";
/// The run lock, where only root can write: every request holds it, and
/// so must anything else that edits the configuration.
inline constexpr std::string_view RUN_LOCK_FILE = "/run/bulk_users.lock";
/// What the last appending request added, for --undo; its directory is
/// root's alone.
inline constexpr std::string_view REQUEST_JOURNAL_FILE = "/var/lib/bulk-users/journal";
/// The run log, whose last line the web administration shows.
inline constexpr std::string_view RUN_LOG_FILE = "/www/log/bulk_users.log";
/// Modes of the run log's directory and of the run log, where the tool makes them.
inline constexpr mode_t RUN_LOG_DIR_MODE = 0755;
inline constexpr mode_t RUN_LOG_MODE = 0644;
/// Asterisk's own settings, which name the group it runs as.
inline constexpr std::string_view ASTERISK_CONF_FILE = "/etc/asterisk/asterisk.conf";
/// Directory in which the web administration stores upload files.
inline constexpr std::string_view UPLOAD_DIR = "/tmp/";
/// Every file and directory a request reads or writes: the entry passes
/// the fixed ones, a test its own.
struct pbx_paths {
  std::string run_log_file;
  std::string asterisk_conf_file;  ///< Asterisk's own settings, for its run group
  std::string user_config_general_file;
  std::string users_config_file;
  std::string users_conf_file;       ///< Asterisk's users.conf, which includes the configuration
  std::string pjsip_wizard_file;     ///< the derived PJSIP file, kept where it exists
  std::string voicemail_file;        ///< the derived mailboxes, kept where they exist
  std::string manager_file;          ///< the derived manager logins, kept where they exist
  std::string extensions_conf_file;  ///< the dial plan's settings, for the users' context
  std::string temp_users_number_file;
  std::string run_lock_file;  ///< where only root can write
  std::string journal_file;   ///< the last appending request, for --undo; root's alone
  std::string upload_dir;
};

/// The appliance's fixed paths.
pbx_paths fixed_pbx_paths();

/// The run log's mark, which only this tool sets on a log it made.
inline constexpr const char* RUN_LOG_MARK = "user.bulk_users.run_log";
/// The note of a section whose write may be torn by a kill.
inline constexpr const char* PENDING_SECTION_NOTE = "user.bulk_users.pending";
/// The configuration's backup link, beside it, kept by a rewrite.
inline constexpr std::string_view BACKUP_SUFFIX = ".bak";
/// The journal's directory is made with this mode where it is missing.
inline constexpr mode_t JOURNAL_DIR_MODE = 0700;

/// Faults the tests make where no real one can be made; the shipped tool
/// never sets them.
struct file_faults {
  int failing_directory_syncs = 0;  ///< the next this many fail
  /// Moments of a rewrite at which another writer may act: just before
  /// the configuration's last look, just before each rename, just after it.
  std::function<void()> before_last_look;
  std::function<void()> before_rename;
  std::function<void()> after_rename;
  /// Runs just before open_trusted_file creates a file it did not find.
  std::function<void()> before_create;
};
file_faults& test_faults();

/// Takes the result of a call whose failure leaves the caller nothing to
/// do: space not given back, a note already gone.
inline void best_effort(int /*result*/) {}

/// Opens `path` with `flags` (plus O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC)
/// and returns the descriptor only when it is a regular file with one link:
/// a symlink, a hard link, a FIFO or a directory gives an invalid one.
[[nodiscard]] unique_fd open_single_regular_file(const std::string& path, int flags,
                                                 mode_t mode = 0);

/// Writes every byte of `data`; 0, or -1 on a failed or short write.
[[nodiscard]] int write_all(int fd, std::string_view data);

/// Copies what `from` holds, read from its start, to `to`'s current
/// offset: everything, or its first `limit` bytes where it holds more;
/// 0, or -1 on a read or write error.
[[nodiscard]] int copy_file_contents(int from, int to, off_t limit);

/// Reads the whole file open at `fd`, from its start, into `text`; 0, or -1
/// on a read error.
[[nodiscard]] int read_whole_file(int fd, std::string& text);

/// Calls `on_line` with each line of the file open at `fd`, read from its
/// current offset, without its LF; with `limit`, only the next `limit`
/// bytes are read. 0 at the end, or -1 on a read error.
[[nodiscard]] int for_each_line(int fd, std::optional<off_t> limit,
                                const std::function<void(std::string_view)>& on_line);

/// Who owns a file, and its mode; -1 keeps the creator's owner or group.
struct file_rights {
  uid_t owner = static_cast<uid_t>(-1);
  gid_t group = static_cast<gid_t>(-1);
  mode_t mode = 0600;
  /// Synced to disk before and after the rename; a file rebuilt at every
  /// start needs only the rename.
  bool synced = true;
};

/// Replaces `path` whole by a new file holding `text` with `rights`: a
/// temporary file made exclusively beside it (replacement_template), written,
/// synced and renamed over it, then the directory synced. A reader sees the
/// old file or the new one, never part of one, a link planted at `path` is
/// replaced and its target never opened, and a crash leaves at most the
/// temporary file. 0, or -1 with `path` as it was.
[[nodiscard]] int replace_durably(const std::string& path, std::string_view text,
                                  const file_rights& rights);

/// replace_durably for the file `name` in the directory `dir` (a
/// descriptor, O_PATH will do): the same steps, every one made from `dir`.
[[nodiscard]] int replace_durably_at(int dir, const std::string& name, std::string_view text,
                                     const file_rights& rights);

/// Makes a new file for a replacement of `name` in `dir`, exclusively and
/// mode 0600: `name` + ".bulk_users-" and six random letters, given in
/// `made`. The descriptor, or an invalid one.
[[nodiscard]] unique_fd create_replacement(int dir, const std::string& name, std::string& made);

/// Syncs the directory `dir` (a descriptor, O_PATH will do); 0, or -1.
[[nodiscard]] int sync_directory_at(int dir);

/// The name mkostemp makes a replacement of `path` from, beside it:
/// `path` + ".bulk_users-XXXXXX".
std::string replacement_template(const std::string& path);

/// Removes what a killed replace_durably of `path` left: the names of
/// replacement_template(`path`) in its directory.
void remove_leftover_replacements(const std::string& path);

/// Writes `text` as a new file (mode 0644) by replace_durably, unsynced:
/// for a list rebuilt at every start. `path`'s directory is made (mode
/// 01777) where missing. 0, or -1 with `path` as it was.
[[nodiscard]] int replace_file(const std::string& path, std::string_view text);

/// The directory of `path` as the path names it ("/etc/asterisk/"), or
/// "./" for a bare name.
std::string directory_of(const std::string& path);

/// The one write() of `data` at the end of the file open with O_APPEND at
/// `fd` (retried on EINTR alone): its count, or -1. A section must reach
/// the file in one write, so a short one is the caller's to undo.
[[nodiscard]] ssize_t append_once(int fd, std::string_view data);

/// Cuts the file open at `fd` back to `size`; 0, or -1.
[[nodiscard]] int cut_file(int fd, off_t size);

/// Reserves `length` bytes from `at` without changing the file's size; 0,
/// or -1 with errno.
[[nodiscard]] int reserve_space(int fd, off_t at, off_t length);
/// Gives back what was reserved from `at` on, where the filesystem can.
void give_back_space(int fd, off_t at, off_t length);

/// Sets the extended attribute `name` of the file open at `fd`; 0, or -1
/// with errno.
[[nodiscard]] int set_note(int fd, const char* name, std::string_view value);
/// Removes it; nothing where it is not there.
void remove_note(int fd, const char* name);

/// Flushes the file open at `fd` to disk; 0, or -1.
[[nodiscard]] int sync_file(int fd);
/// True where the file open at `fd` may only be appended to, or not
/// changed at all (its append-only or immutable flag): it still opens for
/// appending, so only the kernel's flags tell.
bool may_only_be_appended(int fd);

/// Gives the file open at `fd` `owner` and `group` (-1 keeps one) and
/// `mode`; 0, or -1.
[[nodiscard]] int set_owner_and_mode(int fd, uid_t owner, gid_t group, mode_t mode);

/// Takes every right of others from the file open at `fd`, its owner,
/// group and their bits staying; 0 (also where others had none), or -1.
[[nodiscard]] int close_to_others(int fd);
/// The same for the regular file `name` of the directory `dir` that has
/// that one name, reached without following a link or blocking; 0 (also
/// where there is no such file), or -1.
[[nodiscard]] int close_to_others_at(int dir, const std::string& name);

/// Removes, links and renames names of the directory `dir`; 0, or -1 with
/// errno. A missing name to remove is an error (ENOENT) for the caller to
/// judge.
[[nodiscard]] int remove_name_at(int dir, const std::string& name);
[[nodiscard]] int link_name_at(int dir, const std::string& from, const std::string& to);
[[nodiscard]] int rename_name_at(int dir, const std::string& from, const std::string& to);

/// `count` files that only this process holds: made exclusively (mode
/// 0600, never through a link) in a new directory of mode 0700 below `dir`
/// (a path ending in "/"), then unlinked with that directory at once. Their
/// descriptors, or none where one cannot be made.
std::vector<unique_fd> make_private_files(const std::string& dir, int count);

// Paths that root walks through directories another account may write.

/// What look_up_directory found.
struct directory_lookup {
  /// The directory the path names (O_PATH); where `complete` is false, the
  /// nearest existing directory on the way to it.
  unique_fd dir;
  bool complete = false;
};

/// Walks the absolute `path` one component at a time from "/", never
/// following a symlink that another account could have made: a link is
/// followed only when the effective user owns it and no one else can
/// write the directory that holds it. With `create_mode` other than 0, a
/// missing directory is made with exactly that mode, whatever the umask.
/// 0 with `found` set (a missing component without `create_mode` stops the
/// walk there, incomplete); -1 where a component is an untrusted link or
/// not a directory, or on any other error.
[[nodiscard]] int look_up_directory(const std::string& path, mode_t create_mode,
                                    directory_lookup& found);

/// Opens `name` in the directory `dir` for appending, creating it with
/// exactly `create_mode` where missing (and saying so in `created`). The
/// descriptor is returned only when it is a regular file with one link and
/// that one link is `name` in `dir`: a file linked in, opened through and
/// unlinked again, or linked elsewhere as well, gives an invalid one. The
/// kernel can show a file that is being unlinked with its last count, so
/// an existing file passes these checks in a short window even while it
/// has another name: what must be sure needs a mark only its maker could
/// set.
[[nodiscard]] unique_fd open_file_named_only_here(int dir, const std::string& name,
                                                  mode_t create_mode, bool& created);

/// Why open_trusted_file refused what it found.
enum class refusal { none, untrusted_link, not_regular, other_names };

/// A file of a directory that another account may write (/etc/asterisk
/// may be Asterisk's, or its group's), as open_trusted_file found it.
struct trusted_file {
  unique_fd fd;       ///< opened with the flags asked for
  unique_fd dir;      ///< the directory that holds it, after any trusted link (O_PATH)
  std::string name;   ///< its name in `dir`
  struct stat st {};  ///< of `fd`
  bool created = false;
  refusal refused = refusal::none;  ///< where it gave ELOOP, why
};

/// Opens the absolute `path` with `flags` (plus O_NOFOLLOW, O_NONBLOCK and
/// O_CLOEXEC), its directories walked as look_up_directory walks them and
/// its last component a link only where that link is trusted too. With
/// O_CREAT in `flags`, a missing file is made exclusively with mode 0600.
/// The file must be a regular one whose only name is the one opened (or,
/// where `second_name` is given, also that name in the same directory),
/// both on the descriptor and looked up again by name afterwards.
/// 0 with `found` filled; -1 with errno ENOENT where a component is
/// missing, ELOOP where something is refused (an untrusted link, not a
/// regular file, another name), or the failing call's errno.
[[nodiscard]] int open_trusted_file(const std::string& path, int flags, trusted_file& found,
                                    const char* second_name = nullptr);

/// The names the shell pattern `pattern` (an absolute path; "*", "?",
/// "[...]" and "{a,b}" as glob(3) with GLOB_BRACE reads them) matches,
/// each brace's alternatives in turn and sorted within one; a name with a
/// leading "." only where the pattern spells it. Directories are walked as
/// look_up_directory walks them, so a link another account made leads
/// nowhere. A pattern without a wildcard is its one name, whether or not
/// it exists.
std::vector<std::string> match_trusted_names(const std::string& pattern);

/// True when `name` in `dir` is what open_file_named_only_here would
/// accept without creating it, and the caller could write it.
bool is_file_named_only_here(int dir, const std::string& name);

}  // namespace bulk_users
