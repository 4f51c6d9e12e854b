// The files made from the configuration that must follow it: the derived
// PJSIP file, where the administrator made one.
#pragma once

#include <functional>
#include <ostream>
#include <string>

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

/// Where the derived PJSIP file at `path` exists, makes its text from
/// `model` and replaces it, whole and durably with the owner, group and
/// mode it had (less every right of others), when its bytes differ. Where
/// the configuration `changed` or the file differs, names each extension
/// not carried in `log`. With `foresee`, writes nothing and says instead
/// how many it would carry.
derived_outcome bring_pjsip_file_in_step(const model_source& model, const std::string& path,
                                         bool changed, bool foresee, std::ostream& log);

}  // namespace bulk_users
