// What Asterisk accepts in each upload column's key, as its own parsers
// read the value (chan_sip, users.conf, app_voicemail): a cell a sheet bent
// (4.93012E+12, 01/02/2027, 2-Jan) would otherwise be read as something
// else without a word.
#pragma once

#include <string_view>

namespace bulk_users {

/// The form a column's value must have; free: any text.
enum class cell_form {
  free,
  digits,      ///< a voicemail PIN
  mailbox,     ///< digits, or digits@context
  switch_word, ///< Asterisk's true and false words, any case
  number,      ///< digits: a count
  type,        ///< friend, peer or user
  qualify,     ///< a switch or milliseconds
  nat,         ///< chan_sip's nat words, a list
  dtmfmode,
  videosupport,
  transport,   ///< udp, tcp, tls, ws, wss, a list
  host,        ///< dynamic, or a host name or address
  address,     ///< an address with its mask, for deny and permit
  codecs,      ///< codec names, a list
  groups,      ///< call and pickup groups: 0 to 63 and ranges, a list
};

/// The form of the column of `field`.
cell_form form_of_field(int field);

/// True where Asterisk reads `value` (as the section writes it) as it
/// stands; an empty value always passes, its column's empty line is
/// written.
bool reads_as_shown(cell_form form, std::string_view value);

/// The form as a message names it: "The %s of extension (%s) is not %s".
std::string_view form_text(cell_form form);

/// True where `value` holds a control character (a byte below 32 but TAB,
/// or DEL), which no cell may carry into a section.
bool holds_control_character(std::string_view value);

}  // namespace bulk_users
