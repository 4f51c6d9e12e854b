// What every request learns of the PBX before it acts, under the run lock.
#pragma once

#include <ostream>
#include <string>

#include "common/file_layer.h"
#include "pbx_state/config_file.h"
#include "pbx_state/config_index.h"
#include "pbx_state/existing_numbers.h"
#include "pbx_state/run_lock.h"
#include "pbx_state/settings_template.h"

namespace bulk_users {

/// run: changes the PBX (a torn section is cut); check: foresees a run,
/// changing nothing; export: reads the configuration alone; rewrite: as a
/// run, for a request that removes or rewrites sections, so neither the
/// settings nor a full PBX stop it; check_rewrite: foresees a rewrite.
enum class view_use { run, check, export_, rewrite, check_rewrite };

/// One view of the PBX for every mode.
struct pbx_view {
  run_lock lock;
  config_file config;  ///< opened once the lock is held; read as a cut would leave it
  settings_template tpl;
  config_index model;  ///< the configuration read once, with what Asterisk reads beside it
  existing_numbers numbers;
};

/// With `view.lock` held: repairs a torn section (run) or reads as its cut
/// would leave the file (check, export), loads the settings (run, check),
/// reads the model once and takes the numbers in use from it (all but the
/// exports). 0, or -1 after writing why to `log`.
[[nodiscard]] int read_pbx_view(const pbx_paths& files, view_use use, std::ostream& log,
                                pbx_view& view);

/// The dial plan's context of the users' hints and extensions, as
/// pbx_config took it: extensions.conf's [general] userscontext, else
/// "default".
std::string users_context_of(const pbx_paths& paths);

}  // namespace bulk_users
