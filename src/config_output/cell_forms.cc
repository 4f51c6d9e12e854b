/*
 * Ties a field of an extension record to the form its value should have, tests a value against
 * that form and puts the form into words. form_of_field chooses a cell_form, which reads_as_shown
 * and form_text then take, so a new form needs a case in both of them. The tests judge the
 * spelling of a value and look nothing up, so a codec or host that passes need not exist. No state
 * is kept between calls. holds_control_character stands apart from the forms and looks at the
 * value untrimmed.
 */
#include "config_output/cell_forms.h"

#include "common/number_text.h"
#include "common/text.h"
#include "config_output/extension_record.h"

namespace bulk_users {
namespace {

// ASCII letters only, whatever the locale, so the bytes of a UTF-8 letter do not fit.
bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-';
}

// Empty text fails, which spares the callers a test for a missing part: "12@" is no mailbox
// because its context is empty.
bool all_of(std::string_view text, bool (*fits)(char)) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!fits(c)) return false;
  }
  return true;
}

// Nothing is converted, so a long run of digits cannot overflow; a sign or a decimal point fails.
bool is_digits(std::string_view text) { return all_of(text, is_digit); }

// Calls `fits` with each item of a list split at ",", blanks around an
// item aside; false at the first that does not fit, or an empty one.
template <typename fits_fn>
bool every_item(std::string_view list, const fits_fn& fits) {
  // A comma at the end leaves one more, empty item: "udp,tcp," fails after both names have fitted.
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view item = trimmed(list.substr(0, comma));
    if (item.empty() || !fits(item)) return false;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

// The words that Asterisk's ast_true and ast_false know, in upper or lower case.
bool is_switch(std::string_view value) {
  return is_word(value, {"yes", "true", "y", "t", "1", "on", "no", "false", "n", "f", "0", "off"});
}

// ast_get_group: each piece a group or a range of groups, 0 to 63.
bool is_group_piece(std::string_view piece) {
  const std::size_t dash = piece.find('-');
  const auto group = [](std::string_view digits, int& value) {
    // The length is tested before the conversion, so read_number gets two digits at most. "007"
    // fails by its length, "64" by its value.
    return is_digits(digits) && digits.size() <= 2 && read_number(digits, value) && value <= 63;
  };
  int first = 0, last = 0;
  if (dash == std::string_view::npos) return group(piece, first);
  // Both ends must be there and in order: "5-3" fails by order, "-5" by its empty start, and
  // "1-2-3" because "2-3" is not digits.
  return group(piece.substr(0, dash), first) && group(piece.substr(dash + 1), last) &&
         first <= last;
}

// Takes a single mailbox: "100@default" fits, "100,101" does not. The first "@" splits, so a
// second one lands in the context and fails there.
bool is_mailbox(std::string_view value) {
  const std::size_t at = value.find('@');
  if (at == std::string_view::npos) return is_digits(value);
  return is_digits(value.substr(0, at)) && all_of(value.substr(at + 1), is_name_character);
}

// Colons and brackets admit an IPv6 address and a port, as in "[::1]:5060"; "dynamic" fits as a
// plain name.
bool is_host_character(char c) {
  return is_name_character(c) || c == '.' || c == ':' || c == '[' || c == ']';
}

bool is_address_character(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' ||
         c == ':' || c == '/';
}

// In Asterisk a leading "!" takes a codec out of the list. One is dropped before the test, so a
// bare "!" leaves an empty name and fails.
bool is_codec(std::string_view name) {
  if (!name.empty() && name.front() == '!') name.remove_prefix(1);
  return all_of(name, [](char c) { return is_name_character(c) && c != '-'; });
}

}  // namespace

// A field without a case here is free text, for which reads_as_shown accepts any value.
cell_form form_of_field(int field) {
  switch (field) {
    case FIELD_MAILBOX:
      return cell_form::mailbox;
    case FIELD_VMSECRET:
      return cell_form::digits;
    case FIELD_TRANSFER:
    case FIELD_HASDIRECTORY:
    case FIELD_HASVOICEMAIL:
    case FIELD_DELETE:
    case FIELD_HASSIP:
    case FIELD_HASIAX:
    case FIELD_HASMANAGER:
    case FIELD_HASAGENT:
    case FIELD_CALLWAITING:
    case FIELD_ENCRYPTION:
    case FIELD_SRTPCAPABLE:
      return cell_form::switch_word;
    case FIELD_CALL_LIMIT:
      return cell_form::number;
    case FIELD_TYPE:
      return cell_form::type;
    case FIELD_QUALIFY:
      return cell_form::qualify;
    case FIELD_NAT:
      return cell_form::nat;
    case FIELD_DTMFMODE:
      return cell_form::dtmfmode;
    case FIELD_VIDEOSUPPORT:
      return cell_form::videosupport;
    case FIELD_TRANSPORT:
      return cell_form::transport;
    case FIELD_HOST:
      return cell_form::host;
    case FIELD_DENY:
    case FIELD_PERMIT:
      return cell_form::address;
    case FIELD_DISALLOW:
    case FIELD_ALLOW:
      return cell_form::codecs;
    case FIELD_CALLGROUP:
    case FIELD_PICKUPGROUP:
      return cell_form::groups;
    default:
      return cell_form::free;
  }
}

// A value that is empty once trimmed fits whatever the form, so a caller that requires a value
// must test for that itself.
bool reads_as_shown(cell_form form, std::string_view value) {
  value = trimmed(value);  // as Asterisk trims a value
  if (value.empty()) return true;
  switch (form) {
    case cell_form::free:
      return true;
    case cell_form::digits:
      return is_digits(value);
    case cell_form::mailbox:
      return is_mailbox(value);
    case cell_form::switch_word:
      return is_switch(value);
    // The same test as for digits; the two forms differ in their words in form_text.
    case cell_form::number:
      return is_digits(value);
    case cell_form::type:
      return is_word(value, {"friend", "peer", "user"});
    case cell_form::qualify:
      return is_switch(value) || is_digits(value);
    case cell_form::nat:
      return every_item(value, [](std::string_view item) {
        return is_word(item, {"yes", "no", "never", "route", "force_rport", "comedia",
                              "auto_force_rport", "auto_comedia"});
      });
    case cell_form::dtmfmode:
      return is_word(value, {"rfc2833", "info", "shortinfo", "inband", "auto"});
    case cell_form::videosupport:
      return is_switch(value) || is_word(value, {"always"});
    case cell_form::transport:
      return every_item(value, [](std::string_view item) {
        return is_word(item, {"udp", "tcp", "tls", "ws", "wss"});
      });
    case cell_form::host:
      return all_of(value, is_host_character);
    case cell_form::address:
      return all_of(value, is_address_character);
    case cell_form::codecs:
      return every_item(value, is_codec);
    case cell_form::groups:
      return every_item(value, is_group_piece);
  }
  // The switch has no default, so -Wswitch can name a form left without a case; at run time such a
  // form accepts any value.
  return true;
}

// The views point at string literals and stay valid for the whole run. The words may be narrower
// than the test: "yes or no" stands for a form that also takes "on" or "0".
std::string_view form_text(cell_form form) {
  switch (form) {
    case cell_form::free:
      return "text";
    case cell_form::digits:
      return "digits";
    case cell_form::mailbox:
      return "digits, or digits@context";
    case cell_form::switch_word:
      return "yes or no";
    case cell_form::number:
      return "a number";
    case cell_form::type:
      return "friend, peer or user";
    case cell_form::qualify:
      return "yes, no or a number of milliseconds";
    case cell_form::nat:
      return "a list of yes, no, never, route, force_rport, comedia, auto_force_rport and "
             "auto_comedia";
    case cell_form::dtmfmode:
      return "rfc2833, info, shortinfo, inband or auto";
    case cell_form::videosupport:
      return "yes, no or always";
    case cell_form::transport:
      return "a list of udp, tcp, tls, ws and wss";
    case cell_form::host:
      return "dynamic, a host name or an address";
    case cell_form::address:
      return "an address and its mask";
    case cell_form::codecs:
      return "a list of codec names";
    case cell_form::groups:
      return "a list of groups from 0 to 63 and ranges of them";
  }
  return "text";
}

// A line feed counts here, unlike in is_terminal_control; TAB does not. Without the cast, bytes
// from 128 up would be negative where char is signed, and UTF-8 text would count as control
// characters.
bool holds_control_character(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 32 && c != '\t') || byte == 127) return true;
  }
  return false;
}

}  // namespace bulk_users
