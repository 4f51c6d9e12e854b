// The SIP extensions as pjsip_wizard.conf sections, for Asterisk 22, which
// no longer reads users.conf for SIP.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "config_output/section_reading.h"

namespace bulk_users {

/// What carrying the SIP extensions to PJSIP came to.
struct pjsip_carriage {
  int carried = 0;
  /// Number and reason: the reason as the derived file and --export-pjsip
  /// say it, quoting a line, and as the run log says it, naming its place.
  struct not_carried_section {
    std::string number;
    std::string reason;
    std::string reason_in_log;
  };
  std::vector<not_carried_section> not_carried;
};

/// The text of a pjsip_wizard.conf for the SIP extensions Asterisk reads
/// in `model` (those chan_sip made a peer of, [general]'s defaults
/// applied): a header comment, then a wizard section for each in order,
/// and for one that cannot be carried a comment line that says why.
void write_pjsip_wizard(const config_index& model, std::string& text, pjsip_carriage& carriage);

/// Writes that text to `out` and names each extension not carried on
/// `err`. EXIT_SUCCEEDED when every SIP extension was carried,
/// EXIT_NOT_ALL_EXPORTED when one was not.
[[nodiscard]] int export_pjsip_wizard(const config_index& model, std::ostream& out,
                                      std::ostream& err);

}  // namespace bulk_users
