// What app_voicemail and manager.c made of users.conf sections before
// Asterisk 23, as files their own configurations include: the derived
// mailboxes (users_voicemail.conf) and manager logins (users_manager.conf).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config_output/extension_values.h"
#include "config_output/section_reading.h"

namespace bulk_users {

/// Made one extension at a time, for `sections` sections read from
/// `read_from`: a header comment, then for each numbered extension with a
/// true hasvoicemail, in order, one "N => PIN,fullname,email,,options"
/// line for voicemail.conf's users' context: PIN its vmsecret, else its
/// secret; options delete=yes for a true delete, hidefromdir=yes unless
/// hasdirectory is true. One that cannot be carried gets a comment saying
/// why. The file opens no section.
std::unique_ptr<derived_text> voicemail_text(std::string_view read_from, std::size_t sections);

/// Made one extension at a time, as voicemail_text: a header comment,
/// then for each numbered extension with a true hasmanager, in order, a
/// manager.conf login of its name with its secret and the read and write
/// rights it names. One that names none gets no login (where users.conf
/// gave it every right) and a comment saying why.
std::unique_ptr<derived_text> manager_text(std::string_view read_from, std::size_t sections);

}  // namespace bulk_users
