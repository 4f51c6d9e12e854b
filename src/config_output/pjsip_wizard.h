// The SIP extensions as pjsip_wizard.conf sections, for Asterisk 22, which
// no longer reads users.conf for SIP.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config_output/extension_values.h"
#include "config_output/section_reading.h"

namespace bulk_users {

/// The text of a pjsip_wizard.conf for the SIP extensions Asterisk reads
/// (those chan_sip made a peer of, [general]'s defaults applied), made one
/// extension at a time, for `sections` sections read from `read_from`: a
/// header comment, then a wizard section for each in order, and for one
/// that cannot be carried a comment line that says why. Each extension's
/// hint and dial-plan extension go in `users_context`, which outlives it.
std::unique_ptr<derived_text> pjsip_wizard_text(std::string_view read_from,
                                                const std::string& users_context,
                                                std::size_t sections);

/// Writes that text to `out` and names each extension not carried on
/// `err`. EXIT_SUCCEEDED when every SIP extension was carried,
/// EXIT_NOT_ALL_EXPORTED when one was not.
[[nodiscard]] int export_pjsip_wizard(const config_index& model, const std::string& users_context,
                                      std::ostream& out, std::ostream& err);

}  // namespace bulk_users
