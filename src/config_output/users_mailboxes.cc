#include "config_output/users_mailboxes.h"

#include <set>
#include <sstream>

#include "common/constants.h"
#include "common/messages.h"
#include "common/text.h"
#include "config_output/section_reading.h"
#include "pbx_state/asterisk_config.h"

namespace bulk_users {
namespace {

// Why a section is none of Asterisk's extensions here, or "" for one.
std::string_view why_no_extension(const configured_section& section,
                                  const std::set<std::string>& earlier) {
  if (earlier.count(section.name) != 0) return REASON_REPEATED_NUMBER;  // the first one counts
  return "";
}

// The extensions of `model` that `wanted` picks, each with its values,
// those that cannot be carried noted: the same walk for both files.
template <typename wanted_fn, typename reason_fn, typename write_fn>
void write_each(const configured_sections& read, const wanted_fn& wanted,
                const reason_fn& reason_of, const write_fn& write, std::ostream& out,
                derived_carriage& carriage) {
  std::set<std::string> carried;
  for (const configured_section& section : read.sections) {
    if (!is_number(section.name) || !section.not_an_extension.empty()) continue;
    const extension_values values = gather_values(section, read.general);
    if (!wanted(values)) continue;
    std::string reason(why_no_extension(section, carried));
    std::string reason_in_log = reason;
    if (reason.empty() && values.not_a_setting != nullptr) {
      reason = concat(REASON_LINE_BEFORE, values.not_a_setting->text, REASON_NOT_A_SETTING_AFTER);
      reason_in_log = concat(place_of(*values.not_a_setting), REASON_NOT_KEY_VALUE_AFTER);
    }
    if (reason.empty()) reason = reason_in_log = reason_of(values);
    if (!reason.empty()) {
      out << "\n; [" << values.name << "] " << NOT_CARRIED_MIDDLE << reason << "\n";
      carriage.not_carried.push_back({values.name, reason, reason_in_log});
      continue;
    }
    carried.insert(values.name);
    write(values, out);
  }
  carriage.carried = static_cast<int>(carried.size());
}

// app_voicemail's PIN of a users.conf mailbox.
std::string pin_of(const extension_values& values) {
  const std::string pin = values.value("vmsecret");
  return reads_as_empty(pin) ? values.value("secret") : pin;
}

std::string mailbox_reason(const extension_values& values) {
  const std::string pin = pin_of(values);
  if (reads_as_empty(pin)) return std::string(REASON_NO_PIN);
  // The line's fields are split at every comma.
  const std::pair<std::string_view, std::string> fields[] = {
      {"PIN", pin}, {"fullname", values.value("fullname")}, {"email", values.value("email")}};
  for (const auto& [name, value] : fields) {
    if (value.find(',') != std::string::npos) {
      return concat(REASON_COMMA_BEFORE, name, REASON_COMMA_AFTER);
    }
  }
  return "";
}

void write_mailbox(const extension_values& values, std::ostream& out) {
  out << values.name << " => " << escaped(pin_of(values)) << ','
      << escaped(values.value("fullname")) << ',' << escaped(values.value("email"));
  std::string options;
  if (reads_true(values.value("delete"))) options = "delete=yes";
  if (!reads_true(values.value("hasdirectory"))) {
    options += options.empty() ? "hidefromdir=yes" : "|hidefromdir=yes";
  }
  if (!options.empty()) out << ",," << options;
  out << "\n";
}

std::string login_reason(const extension_values& values) {
  if (reads_as_empty(values.value("secret"))) return std::string(REASON_NO_SECRET);
  if (reads_as_empty(values.value("read")) && reads_as_empty(values.value("write"))) {
    return std::string(REASON_NO_RIGHTS);
  }
  return "";
}

void write_login(const extension_values& values, std::ostream& out) {
  out << "\n[" << values.name << "]\nsecret = " << escaped(values.value("secret")) << "\n";
  for (const char* key : {"read", "write"}) {
    if (!reads_as_empty(values.value(key)))
      out << key << " = " << escaped(values.value(key)) << "\n";
  }
}

void write_header(std::string_view file, std::string_view holds, std::string_view include,
                  const std::string& read_from, std::ostream& out) {
  out << "; " << file << " written by bulk_users " << PACKAGE_VERSION << " from " << read_from
      << ".\n; It holds " << holds << ": keep it where only root and Asterisk can read it.\n; "
      << include << "\n";
}

}  // namespace

void write_users_voicemail(const configured_sections& read, std::string& text,
                           derived_carriage& carriage) {
  carriage = derived_carriage{};
  std::ostringstream out;
  write_header("users_voicemail.conf", "every mailbox's PIN",
               "Include it in voicemail.conf's users' context ([default]): #include "
               "users_voicemail.conf",
               read.read_from, out);
  write_each(
      read, [](const extension_values& v) { return reads_true(v.value("hasvoicemail")); },
      mailbox_reason, write_mailbox, out, carriage);
  text = out.str();
}

void write_users_manager(const configured_sections& read, std::string& text,
                         derived_carriage& carriage) {
  carriage = derived_carriage{};
  std::ostringstream out;
  write_header("users_manager.conf", "manager passwords",
               "Include it in manager.conf after [general]: #include users_manager.conf",
               read.read_from, out);
  write_each(
      read, [](const extension_values& v) { return reads_true(v.value("hasmanager")); },
      login_reason, write_login, out, carriage);
  text = out.str();
}

}  // namespace bulk_users
