#include "pbx_state/request_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "common/digest.h"
#include "common/file_layer.h"
#include "common/number_text.h"
#include "common/unique_fd.h"
#include "pbx_state/config_file.h"
#include "pbx_state/config_index.h"

namespace bulk_users {

namespace {

// Another account that could write the journal's directory could move a
// journal of root's away and back, and have an undo cut twice.
bool is_roots_alone(int dir) {
  struct stat st;
  return ::fstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// True where the journal's directory is there and not root's alone; a
// missing one (a request makes it) or none at all holds no journal.
bool journal_directory_is_untrusted(const std::string& path) {
  const std::string dir = directory_of(path);
  directory_lookup holder;
  return path.size() > dir.size() && look_up_directory(dir, 0, holder) == 0 && holder.complete &&
         !is_roots_alone(holder.dir.get());
}

}  // namespace

int record_request(const std::string& path, const request_journal& journal) {
  std::string text = "device " + std::to_string(journal.device) + "\ninode " +
                     std::to_string(journal.inode) + "\nbefore " + std::to_string(journal.before) +
                     "\nafter " + std::to_string(journal.after) + "\ndigest " +
                     std::to_string(journal.digest) + "\n";
  if (journal.rewrite) {
    text += "rewrite " + std::to_string(journal.backup_device) + " " +
            std::to_string(journal.backup_inode) + "\n";
  }
  for (const std::string& number : journal.numbers) text += "number " + number + "\n";
  const std::string dir = directory_of(path);
  directory_lookup holder;
  const bool found = path.size() > dir.size() &&
                     look_up_directory(dir, JOURNAL_DIR_MODE, holder) == 0 && holder.complete;
  if (found && !is_roots_alone(holder.dir.get())) return -1;  // nothing there is touched
  if (found && replace_durably_at(holder.dir.get(), path.substr(dir.size()), text,
                                  file_rights{.mode = 0600, .synced = false}) == 0) {
    return 0;
  }
  best_effort(clear_request_journal(path));
  return -1;
}

int read_request_journal(const std::string& path, request_journal& journal, bool& present) {
  journal = request_journal{};
  trusted_file file;
  present = open_trusted_file(path, O_RDONLY, file) == 0;
  if (!present) {
    present = errno != ENOENT && errno != ENOTDIR;  // nothing there, or no directory to hold it
    return present ? -1 : 0;
  }
  // Only a journal root wrote itself says what root may cut.
  if (file.st.st_uid != ::geteuid() || (file.st.st_mode & 07777) != 0600) return -1;
  int fields = 0;
  const int read = for_each_line(file.fd.get(), std::nullopt, [&](std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return;
    const std::string_view key = line.substr(0, space);
    const std::string value(line.substr(space + 1));
    if (key == "number") {
      journal.numbers.push_back(value);
      return;
    }
    if (key == "rewrite") {
      unsigned long long device = 0, inode = 0;
      journal.rewrite = read_number_pair(value, device, inode);
      journal.backup_device = static_cast<dev_t>(device);
      journal.backup_inode = static_cast<ino_t>(inode);
      return;
    }
    long long number = 0;
    unsigned long long hash = 0;
    if (key == "device" && read_number(value, hash)) {
      journal.device = static_cast<dev_t>(hash), ++fields;
    } else if (key == "inode" && read_number(value, hash)) {
      journal.inode = static_cast<ino_t>(hash), ++fields;
    } else if (key == "before" && read_number(value, number)) {
      journal.before = static_cast<off_t>(number), ++fields;
    } else if (key == "after" && read_number(value, number)) {
      journal.after = static_cast<off_t>(number), ++fields;
    } else if (key == "digest" && read_number(value, hash)) {
      journal.digest = hash, ++fields;
    }
  });
  const bool sizes = journal.rewrite ? journal.before == 0 && journal.after >= 0
                                     : journal.before >= 0 && journal.after > journal.before;
  return read == 0 && fields == 5 && sizes ? 0 : -1;
}

int clear_request_journal(const std::string& path) {
  const std::string dir = directory_of(path);
  directory_lookup holder;
  if (path.size() <= dir.size() || look_up_directory(dir, 0, holder) != 0) return -1;
  if (!holder.complete) return 0;  // no directory, no journal
  // A name already gone counts as cleared.
  if (remove_name_at(holder.dir.get(), path.substr(dir.size())) != 0 && errno != ENOENT) {
    return -1;
  }
  return 0;
}

namespace {

// The sections whose headers stand in the configuration's bytes from
// `from` on: what a cut there takes off, those of block comments counted.
int sections_from(const asterisk_config& read, off_t from) {
  int sections = 0;
  // With `from` 1000, a header at 1000 counts and one at 990 does not.
  for (const section_span& span : read.spans) sections += span.header >= from ? 1 : 0;
  return sections;
}

}  // namespace

namespace {

// A rewrite is taken back by putting its backup back, while the
// configuration is still exactly what it wrote and the backup the file it
// replaced.
undo_outcome undo_rewrite(config_file& config, request_journal& journal, std::string_view text,
                          const std::string& path, bool foresee, undo_cut& cut) {
  stream_digest written;
  written.add(text);
  struct stat backup;
  if (static_cast<off_t>(text.size()) != journal.after || written.value() != journal.digest ||
      config.read_backup(cut.restored, backup) != 0 || backup.st_dev != journal.backup_device ||
      backup.st_ino != journal.backup_inode) {
    cut.restored.clear();
    return undo_outcome::changed;
  }
  if (!foresee) {
    // The bytes read from the backup, checked by its inode, are written as
    // a rewrite writes: another name at the backup's meanwhile puts nothing
    // in place.
    switch (config.replace_contents(cut.restored)) {
      case replace_outcome::replaced:
        break;
      case replace_outcome::changed_meanwhile:
        return undo_outcome::changed_meanwhile;
      case replace_outcome::failed:
        return undo_outcome::cannot_write;
    }
    best_effort(clear_request_journal(path));
  }
  cut.restores = true;
  cut.numbers = std::move(journal.numbers);
  return undo_outcome::undone;
}

}  // namespace

undo_outcome undo_last_request(config_file& config, const config_index& model,
                               const std::string& path, bool foresee, undo_cut& cut) {
  cut = undo_cut{};
  if (journal_directory_is_untrusted(path)) return undo_outcome::untrusted_journal;
  request_journal journal;
  bool present = false;
  // A journal that does not count (not root's own, or of another file)
  // names no request of this configuration's.
  const struct stat& st = config.identity();
  if (read_request_journal(path, journal, present) != 0 || !present || config.fd() < 0 ||
      st.st_dev != journal.device || st.st_ino != journal.inode) {
    return undo_outcome::no_request;
  }
  const std::string_view text = model.text();
  if (journal.rewrite) return undo_rewrite(config, journal, text, path, foresee, cut);
  stream_digest appended;
  if (config.fd() >= 0 && static_cast<off_t>(text.size()) == journal.after) {
    appended.add(text.substr(static_cast<std::size_t>(journal.before)));
  }
  if (static_cast<off_t>(text.size()) != journal.after || appended.value() != journal.digest) {
    return undo_outcome::changed;
  }
  if (!foresee) {
    // A writer that skips the lock may have written since the file was read.
    if (!config.unchanged_since_noted()) return undo_outcome::changed_meanwhile;
    if (config.cut_to(journal.before) != 0) return undo_outcome::cannot_write;
    best_effort(clear_request_journal(path));
  }
  cut.kept = journal.before;
  cut.sections = sections_from(model.config(), journal.before);
  cut.numbers = std::move(journal.numbers);
  return undo_outcome::undone;
}

}  // namespace bulk_users
