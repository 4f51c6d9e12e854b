// An upload whose extensions already configured are rewritten in place,
// the others appended, the configuration rewritten whole.
#include "common/constants.h"
#include "common/messages.h"
#include "config_output/section_rewrite.h"
#include "extension_sources/upload_import.h"
#include "run_control/modes.h"

namespace bulk_users {
namespace {

mode_result replace_in(const request& r, request_frame& frame) {
  std::ostream& log = frame.log();
  pbx_view& view = frame.view();
  const run_paths& paths = r.paths;
  if (load_settings_template(paths.user_config_general_file, view.tpl, log) != 0) {
    return EXIT_FAILED;
  }
  section_rewrite rewrite(frame.model(), view.tpl);
  random_pool pool(r.random);
  const secret_source draw_secret = [&](std::string& secret) {
    return make_random_password(pool, secret, log);
  };
  configured_facts facts(frame.model());
  mode_context ctx{view.numbers, rewrite, log, frame.traces()};
  ctx.draw_secret = r.foresee ? &FORESEEN_SECRET : &draw_secret;
  ctx.facts = &facts;
  ctx.tpl = &view.tpl;
  if (r.settings.err_is_terminal && !r.foresee) ctx.terminal = &r.err;
  const upload_location where = upload_location_of(r);
  const bool stopped = import_upload_file(r.words[2], where, ctx) == mode_outcome::stopped;
  if (!stopped) write_no_manager_logins(ctx);
  const told_change told{.replaced = &rewrite.replaced(),
                         .changed_keys = &rewrite.changed_keys(),
                         .added = &rewrite.added(),
                         .unchanged = &rewrite.unchanged()};
  frame.tell(told);
  if (stopped) return EXIT_FAILED;
  // A replace that changes nothing rewrites no file.
  std::vector<std::string> rewritten = rewrite.replaced();
  rewritten.insert(rewritten.end(), rewrite.added().begin(), rewrite.added().end());
  if (frame.commit_rewrite(rewrite.new_text(), rewrite.changes(), rewritten) != step::done) {
    return EXIT_FAILED;
  }
  const bool changed = rewrite.changes();
  // Every section already as the upload asks, nothing refused, is a
  // success too.
  const bool as_asked = changed || (ctx.refused.empty() && !rewrite.unchanged().empty());
  if (!r.foresee) {
    if (!rewrite.added().empty()) log << REPORT_SUCCESS;
    // Nothing replaced where nothing was done as asked: one line or the other.
    if (!as_asked) log << REPORT_NOTHING_ADDED;
    frame.report(told);
    write_counts_at_terminal(r, log, rewrite.added().size(), ctx.refused.size(),
                             rewrite.replaced().size());
  }
  request_changes changes;
  changes.added = rewrite.added();
  changes.replaced = rewrite.replaced();
  changes.unchanged = rewrite.unchanged();
  changes.refused = std::move(ctx.refused);
  changes.nothing_to_do = !changed;
  return {as_asked ? EXIT_SUCCEEDED : EXIT_FAILED, std::move(changes)};
}

}  // namespace

int replace_request(const request& r) {
  return run_mode(r, {2, 2, USAGE_REPLACE, view_use::rewrite, view_use::check_rewrite, replace_in});
}

}  // namespace bulk_users
