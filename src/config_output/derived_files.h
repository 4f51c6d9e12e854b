// The files made from the configuration that must follow it, each kept
// only where the administrator made it: the derived PJSIP file, mailboxes
// and manager logins.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "common/file_layer.h"
#include "pbx_state/config_index.h"

namespace bulk_users {

/// How bringing a derived file in step ended.
enum class [[nodiscard]] derived_outcome{
    absent,     ///< there is no such file: none was asked for
    in_step,    ///< it already held what the model gives
    rewritten,  ///< it was replaced by what the model gives
    failed,     ///< it could not be read or written: named in the log
};

/// The model a derived file is made from, made only when asked for; null
/// after the caller has written why it cannot be made.
using model_source = std::function<const config_index*()>;

/// Where each derived file of `paths` exists, makes its text from `model`
/// and replaces it, whole and durably with the owner, group and mode it
/// had (less every right of others), when its bytes differ. Where the
/// configuration `changed` or the file differs, names each extension not
/// carried to it in `log`. With `foresee`, writes nothing and says instead
/// how many it would carry. The worst outcome of the three: failed, then
/// rewritten, in_step, absent.
derived_outcome bring_derived_files_in_step(const model_source& model, const pbx_paths& paths,
                                            bool changed, bool foresee, std::ostream& log);

}  // namespace bulk_users
