#include "config_output/derived_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/file_layer.h"
#include "common/messages.h"
#include "common/text.h"
#include "config_output/pjsip_wizard.h"

namespace bulk_users {
namespace {

// The file keeps its owner and group, and loses what others could read:
// it holds every SIP secret.
file_rights derived_file_rights(const struct stat& st) {
  return {st.st_uid, st.st_gid, st.st_mode & 07770};
}

bool holds(int fd, std::string_view text) {
  std::string current;
  return read_whole_file(fd, current) == 0 && current == text;
}

void log_not_carried(const pjsip_carriage& carriage, std::ostream& log) {
  for (const auto& section : carriage.not_carried) {
    log << EXTENSION_BEFORE << section.number << NOT_CARRIED_LOG_AFTER << section.reason_in_log
        << WOULD_ADD_AFTER;
  }
}

}  // namespace

derived_outcome bring_pjsip_file_in_step(const model_source& model, const std::string& path,
                                         bool changed, bool foresee, std::ostream& log) {
  trusted_file current;
  const int opened = open_trusted_file(path, O_RDONLY, current);
  if (opened != 0 && errno == ENOENT) return derived_outcome::absent;  // not asked for
  if (opened == 0 && !foresee) remove_leftover_replacements(path);     // of a killed request
  const config_index* now = model();
  if (now == nullptr) return derived_outcome::failed;
  std::string text;
  pjsip_carriage carriage;
  write_pjsip_wizard(*now, text, carriage);
  const bool differs = opened != 0 || !holds(current.fd.get(), text);
  if (!changed && !differs) return derived_outcome::in_step;
  log_not_carried(carriage, log);
  if (opened != 0) {
    log << CANNOT_WRITE_FILE_BEFORE << path << CHECK_IT_AFTER;
    return derived_outcome::failed;
  }
  if (foresee) {
    write_count(static_cast<std::size_t>(carriage.carried), WOULD_CARRY_ONE, WOULD_CARRY_AFTER,
                log);
    return differs ? derived_outcome::rewritten : derived_outcome::in_step;
  }
  if (!differs) return derived_outcome::in_step;
  if (replace_durably_at(current.dir.get(), current.name, text, derived_file_rights(current.st)) !=
      0) {
    log << CANNOT_WRITE_FILE_BEFORE << path << CHECK_IT_AFTER;
    return derived_outcome::failed;
  }
  return derived_outcome::rewritten;
}

}  // namespace bulk_users
