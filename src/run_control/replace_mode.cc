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
  told_change told;
  told.replaced = rewrite.replaced();
  told.changed_keys = rewrite.changed_keys();
  told.added = rewrite.added();
  told.unchanged = rewrite.unchanged();
  if (stopped) {
    mode_result result(EXIT_FAILED);
    result.told = std::move(told);
    return result;
  }
  const bool changed = rewrite.changes();
  // Every section already as the upload asks, nothing refused, is a
  // success too.
  const bool as_asked = changed || (ctx.refused.empty() && !rewrite.unchanged().empty());
  config_change change;
  change.text = rewrite.new_text();
  change.changed = changed;
  change.rewrite = true;
  // A replace that changes nothing rewrites no file.
  change.rewritten = rewrite.replaced();
  change.rewritten.insert(change.rewritten.end(), rewrite.added().begin(), rewrite.added().end());
  if (!r.foresee) {
    // Nothing replaced where nothing was done as asked: one line or the other.
    if (!rewrite.added().empty()) change.closing = REPORT_SUCCESS;
    if (!as_asked) change.closing = REPORT_NOTHING_ADDED;
    change.counts =
        terminal_counts{rewrite.added().size(), ctx.refused.size(), rewrite.replaced().size()};
  }
  request_changes changes;
  changes.added = rewrite.added();
  changes.replaced = rewrite.replaced();
  changes.unchanged = rewrite.unchanged();
  changes.refused = std::move(ctx.refused);
  changes.nothing_to_do = !changed;
  mode_result result(as_asked ? EXIT_SUCCEEDED : EXIT_FAILED, std::move(changes));
  result.told = std::move(told);
  result.change = std::move(change);
  return result;
}

}  // namespace

int replace_request(const request& r) {
  return run_mode(r, {2, 2, USAGE_REPLACE, view_use::rewrite, view_use::check_rewrite, replace_in});
}

}  // namespace bulk_users
