// The configured extensions and their secrets, written out for root.
#include <functional>

#include "common/constants.h"
#include "common/messages.h"
#include "config_output/pjsip_wizard.h"
#include "config_output/section_export.h"
#include "run_control/modes.h"

namespace bulk_users {
namespace {

// The exports print every secret: for root's own eyes, never for an
// account that root runs the tool on behalf of.
bool may_export(const request& r) {
  if (r.settings.who.is_root) return true;
  r.err << ONLY_ROOT_EXPORTS;
  return false;
}

// A check of an export shows what it would say on standard error, and no
// secret.
int export_with(
    const request& r, const message<1>& usage,
    const std::function<int(const config_index&, std::ostream&, std::ostream&)>& write) {
  if (r.words.size() != 2) {
    write_usage_line(r, usage);
    return EXIT_FAILED;
  }
  if (!may_export(r)) return EXIT_FAILED;
  return run_in_frame(r, view_use::export_, [&](request_frame& frame) -> mode_result {
    std::ostream nowhere(nullptr);
    std::ostream& notes = r.foresee ? r.out : r.err;
    return write(frame.model(), r.foresee ? nowhere : r.out, notes);
  });
}

}  // namespace

int export_request(const request& r) { return export_with(r, USAGE_EXPORT, export_extensions); }

int export_pjsip_request(const request& r) {
  return export_with(r, USAGE_EXPORT_PJSIP,
                     [&r](const config_index& model, std::ostream& out, std::ostream& err) {
                       return export_pjsip_wizard(model, users_context_of(r.paths), out, err);
                     });
}

}  // namespace bulk_users
