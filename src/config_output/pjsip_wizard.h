// The SIP extensions as pjsip_wizard.conf sections, for Asterisk 22, which
// no longer reads users.conf for SIP.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>

namespace bulk_users {

/// Writes a header comment, then one wizard section for each numbered
/// section of `users_config_file` (read up to `read_limit` when that is not
/// -1) that chan_sip made a peer of, in file order; names each one that
/// cannot be carried on `err`. EXIT_SUCCEEDED when every SIP section was
/// carried, EXIT_NOT_ALL_EXPORTED when one was not, EXIT_FAILED after
/// writing why the file cannot be read. A missing file gives the header.
int export_pjsip_wizard(const std::string& users_config_file, off_t read_limit, std::ostream& out,
                        std::ostream& err);

}  // namespace bulk_users
