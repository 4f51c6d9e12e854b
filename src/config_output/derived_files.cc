#include "config_output/derived_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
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

// One derived file: where it stands, how its text is made (for the
// sections read from a file), and its lines.
struct derived_kind {
  const std::string& path;
  std::function<std::unique_ptr<derived_text>(std::string_view, std::size_t)> make;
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

// A derived file as it stands, and the text the model gives it.
struct derived_file {
  const derived_kind& kind;
  trusted_file current;
  int opened = -1;
  std::string text;
  derived_carriage carriage;
};

// The texts of `files`, made in one walk over the model's sections, each
// section's values gathered once for all; false after the model's failure
// is written.
bool make_texts(const model_source& model, const std::vector<derived_file*>& files) {
  const config_index* now = model();
  if (now == nullptr) return false;
  std::vector<std::unique_ptr<derived_text>> made;
  std::vector<derived_text*> texts;
  for (const derived_file* file : files) {
    texts.push_back(
        made.emplace_back(file->kind.make(now->read_from(), now->config().sections.size())).get());
  }
  add_every_extension(*now, texts);
  for (std::size_t i = 0; i < files.size(); ++i) {
    made[i]->finish(files[i]->text, files[i]->carriage);
  }
  return true;
}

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

derived_outcome bring_in_step(derived_file& file, bool changed, bool foresee,
                              const account_source& account, std::vector<replaced_in>& pending,
                              std::ostream& log) {
  const derived_kind& kind = file.kind;
  trusted_file& current = file.current;
  const int opened = file.opened;
  const std::string& text = file.text;
  const derived_carriage& carriage = file.carriage;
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
  std::optional<std::string> users_context;  // read only for a PJSIP file to make
  const derived_kind kinds[] = {
      {paths.pjsip_wizard_file,
       [&](std::string_view read_from, std::size_t sections) {
         if (!users_context) users_context = users_context_of(paths);
         return pjsip_wizard_text(read_from, *users_context, sections);
       },
       NOT_CARRIED_TO_PJSIP, WOULD_CARRY_ONE, WOULD_CARRY},
      {paths.voicemail_file, voicemail_text, NOT_CARRIED_TO_VOICEMAIL, WOULD_CARRY_TO_VOICEMAIL_ONE,
       WOULD_CARRY_TO_VOICEMAIL, &FULLNAME_COMMAS},
      {paths.manager_file, manager_text, NOT_CARRIED_TO_MANAGER, WOULD_CARRY_TO_MANAGER_ONE,
       WOULD_CARRY_TO_MANAGER},
  };
  std::vector<derived_file> files;
  files.reserve(std::size(kinds));
  std::vector<derived_file*> present;  // the model is read only for a file there is
  for (const derived_kind& kind : kinds) {
    derived_file& file = files.emplace_back(derived_file{kind, {}, -1, {}, {}});
    file.opened = open_trusted_file(kind.path, O_RDONLY, file.current);
    if (file.opened != 0 && errno == ENOENT) continue;  // not asked for
    if (file.opened == 0 && !foresee)
      remove_leftover_replacements(kind.path);  // of a killed request
    present.push_back(&file);
  }
  if (present.empty()) return derived_outcome::absent;
  if (!make_texts(model, present)) return derived_outcome::failed;
  std::optional<asterisk_account> asterisk;
  const account_source account = [&]() -> const asterisk_account& {
    if (!asterisk) asterisk = asterisk_account_of(paths.asterisk_conf_file);
    return *asterisk;
  };
  derived_outcome worst = derived_outcome::absent;
  std::vector<replaced_in> pending;
  for (derived_file* file : present) {
    // The enum's order is its badness.
    worst = std::max(worst, bring_in_step(*file, changed, foresee, account, pending, log));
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
