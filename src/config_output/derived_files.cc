#include "config_output/derived_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "common/durable_replace.h"
#include "common/messages.h"
#include "common/text.h"
#include "config_output/pjsip_wizard.h"
#include "config_output/section_reading.h"
#include "config_output/users_mailboxes.h"
#include "pbx_state/pbx_view.h"
#include "pbx_state/secret_file_rights.h"

namespace bulk_users {
namespace {

// The file keeps its owner and group, and loses what others could read:
// it holds secrets.
file_rights derived_file_rights(const struct stat& st) {
  return {st.st_uid, st.st_gid, st.st_mode & 07770};
}

bool holds(int fd, std::string_view text) {
  struct stat st;
  // A file of another size holds other bytes: after an addition, one more
  // section.
  if (::fstat(fd, &st) == 0 && st.st_size != static_cast<off_t>(text.size())) return false;
  std::string current;
  return read_whole_file(fd, current) == 0 && current == text;
}

// One derived file: where it stands, how its text is made, and its lines.
struct derived_kind {
  const std::string& path;
  std::function<void(const configured_sections&, std::string&, derived_carriage&)> make;
  const message<2>& not_carried;  ///< the number and why
  const message<0>& would_carry_one;
  const message<1>& would_carry;
  const message<1>* carried_changed = nullptr;  ///< a number carried changed
};

void log_not_carried(const derived_kind& kind, const derived_carriage& carriage,
                     std::ostream& log) {
  for (const auto& section : carriage.not_carried) {
    write_message(log, kind.not_carried, section.number, section.reason_in_log);
  }
  for (const std::string& number : carriage.changed) {
    if (kind.carried_changed != nullptr) write_message(log, *kind.carried_changed, number);
  }
}

// The model's sections as the derived files read them, read once for all
// three; null after the model's failure is written.
using sections_source = std::function<const configured_sections*()>;

// Asterisk's account, read from asterisk.conf once for the three files.
using account_source = std::function<const asterisk_account&()>;

// A file Asterisk's account cannot read gives it none of what it holds:
// said where asterisk.conf names the group Asterisk runs as.
void name_a_file_asterisk_cannot_read(const derived_kind& kind, const struct stat& st,
                                      const account_source& account, std::ostream& log) {
  const asterisk_account& asterisk = account();
  struct stat after = st;
  after.st_mode = derived_file_rights(st).mode;
  if (!asterisk.named || asterisk_can_read(asterisk, after)) return;
  write_message(log, ASTERISK_CANNOT_READ, kind.path, group_name_of(st.st_gid),
                asterisk.group_name);
}

// A directory whose replaced files are synced once, for all of them, and
// the files that each stand only once it is.
struct replaced_in {
  unique_fd dir;
  struct stat st {};
  std::vector<const std::string*> paths;
};

// Keeps `dir` (of a file just replaced at `path`) to be synced once.
void sync_later(unique_fd dir, const std::string& path, std::vector<replaced_in>& pending) {
  struct stat st;
  if (::fstat(dir.get(), &st) != 0) st = {};
  for (replaced_in& known : pending) {
    if (known.st.st_dev == st.st_dev && known.st.st_ino == st.st_ino && st.st_ino != 0) {
      known.paths.push_back(&path);
      return;
    }
  }
  pending.push_back({std::move(dir), st, {&path}});
}

derived_outcome bring_in_step(const derived_kind& kind, const sections_source& sections,
                              bool changed, bool foresee, const account_source& account,
                              std::vector<replaced_in>& pending, std::ostream& log) {
  trusted_file current;
  const int opened = open_trusted_file(kind.path, O_RDONLY, current);
  if (opened != 0 && errno == ENOENT) return derived_outcome::absent;    // not asked for
  if (opened == 0 && !foresee) remove_leftover_replacements(kind.path);  // of a killed request
  const configured_sections* read = sections();
  if (read == nullptr) return derived_outcome::failed;
  std::string text;
  derived_carriage carriage;
  kind.make(*read, text, carriage);
  const bool differs = opened != 0 || !holds(current.fd.get(), text);
  if (!changed && !differs) return derived_outcome::in_step;
  log_not_carried(kind, carriage, log);
  if (opened == 0) name_a_file_asterisk_cannot_read(kind, current.st, account, log);
  if (opened != 0) {
    write_message(log, CANNOT_WRITE, kind.path);
    return derived_outcome::failed;
  }
  if (foresee) {
    write_count(static_cast<std::size_t>(carriage.carried), kind.would_carry_one, kind.would_carry,
                log);
    return differs ? derived_outcome::rewritten : derived_outcome::in_step;
  }
  if (!differs) return derived_outcome::in_step;
  file_rights rights = derived_file_rights(current.st);
  rights.directory_synced = false;
  if (replace_durably_at(current.dir.get(), current.name, text, rights) != 0) {
    write_message(log, CANNOT_WRITE, kind.path);
    return derived_outcome::failed;
  }
  sync_later(std::move(current.dir), kind.path, pending);
  return derived_outcome::rewritten;
}

}  // namespace

derived_outcome bring_derived_files_in_step(const model_source& model, const pbx_paths& paths,
                                            bool changed, bool foresee, std::ostream& log) {
  std::optional<configured_sections> read;  // only for a file there is
  const sections_source sections = [&]() -> const configured_sections* {
    if (!read) {
      const config_index* now = model();
      if (now == nullptr) return nullptr;
      read = configured_sections_of(*now);
    }
    return &*read;
  };
  std::optional<std::string> users_context;  // read only for a PJSIP file to make
  const derived_kind kinds[] = {
      {paths.pjsip_wizard_file,
       [&](const configured_sections& from, std::string& text, derived_carriage& carriage) {
         if (!users_context) users_context = users_context_of(paths);
         write_pjsip_wizard(from, *users_context, text, carriage);
       },
       NOT_CARRIED_TO_PJSIP, WOULD_CARRY_ONE, WOULD_CARRY},
      {paths.voicemail_file, write_users_voicemail, NOT_CARRIED_TO_VOICEMAIL,
       WOULD_CARRY_TO_VOICEMAIL_ONE, WOULD_CARRY_TO_VOICEMAIL, &FULLNAME_COMMAS},
      {paths.manager_file, write_users_manager, NOT_CARRIED_TO_MANAGER, WOULD_CARRY_TO_MANAGER_ONE,
       WOULD_CARRY_TO_MANAGER},
  };
  std::optional<asterisk_account> asterisk;
  const account_source account = [&]() -> const asterisk_account& {
    if (!asterisk) asterisk = asterisk_account_of(paths.asterisk_conf_file);
    return *asterisk;
  };
  derived_outcome worst = derived_outcome::absent;
  std::vector<replaced_in> pending;
  for (const derived_kind& kind : kinds) {
    // The enum's order is its badness.
    worst = std::max(worst, bring_in_step(kind, sections, changed, foresee, account, pending, log));
  }
  // Each file is synced before its rename; the renames stand once their
  // directory is, one sync for the files it holds.
  for (const replaced_in& replaced : pending) {
    if (sync_directory_at(replaced.dir.get()) == 0) continue;
    for (const std::string* path : replaced.paths) write_message(log, CANNOT_WRITE, *path);
    worst = derived_outcome::failed;
  }
  return worst;
}

}  // namespace bulk_users
