// One wizard section per SIP extension, keeping its number, password,
// context, caller ID, mailbox, codecs, groups and address rules; keys that
// chan_pjsip has no equivalent for stay behind, and the header says which.
// A value is read as the export reads it; a key a section lacks takes
// chan_sip's default.
#include "config_output/pjsip_wizard.h"

#include <fcntl.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "common/constants.h"
#include "common/unique_fd.h"
#include "config_output/section_reading.h"

namespace bulk_users {
namespace {

// Asterisk's ast_true and ast_false.
bool is_word(std::string_view value, std::initializer_list<std::string_view> words) {
  for (const std::string_view word : words) {
    if (value.size() == word.size() && ::strncasecmp(value.data(), word.data(), word.size()) == 0) {
      return true;
    }
  }
  return false;
}
bool reads_true(std::string_view value) {
  return is_word(value, {"yes", "true", "y", "t", "1", "on"});
}
bool reads_false(std::string_view value) {
  return is_word(value, {"no", "false", "n", "f", "0", "off"});
}

// A value may hold ";" only written "\;": pjsip_wizard.conf reads by the
// same rules.
std::string escaped(std::string_view value) {
  std::string text;
  for (char c : value) {
    if (c == ';') text += '\\';
    text += c;
  }
  return text;
}

// The first item of a comma list, trimmed.
std::string first_item(std::string_view list) {
  return std::string(trimmed(list.substr(0, list.find(','))));
}

bool holds_item(std::string_view list, std::string_view item) {
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    if (trimmed(list.substr(start, comma - start)) == item) return true;
    start = comma + 1;
  }
  return false;
}

// "1.5" for 1500 ms: a decimal, without trailing zeros.
std::string seconds_of(long milliseconds) {
  std::string text = std::to_string(milliseconds / 1000);
  long rest = milliseconds % 1000;
  if (rest == 0) return text;
  std::string fraction = std::to_string(1000 + rest).substr(1);
  while (fraction.back() == '0') fraction.pop_back();
  return text + "." + fraction;
}

struct sip_section {
  std::string name;
  std::map<std::string, std::string> last;                 // each key's last value, trimmed
  std::vector<std::pair<std::string, std::string>> rules;  // deny and permit, in file order
  std::string not_a_setting;                               // the first line that is none

  std::string value(const std::string& key) const {
    const auto it = last.find(key);
    return it == last.end() ? "" : it->second;
  }
  bool has(const std::string& key) const { return last.count(key) != 0; }
};

sip_section gather(const configured_section& section) {
  sip_section sip{section.name, {}, {}, {}};
  for (const section_line& line : section.lines) {
    if (!line.is_setting) {
      if (sip.not_a_setting.empty()) sip.not_a_setting = line.text;
      continue;
    }
    const std::string value(trimmed(line.value));
    if (line.key == "deny" || line.key == "permit") sip.rules.emplace_back(line.key, value);
    sip.last[line.key] = value;
  }
  return sip;
}

// The transport section a value names, or "" for one pjsip has none of.
std::string transport_of(const sip_section& sip) {
  const std::string first = first_item(sip.value("transport"));
  if (first.empty() || is_word(first, {"udp"})) return "transport-udp";
  if (is_word(first, {"tcp"})) return "transport-tcp";
  if (is_word(first, {"tls"})) return "transport-tls";
  return "";
}

// Why the section cannot be carried, or "".
std::string reason_not_carried(const sip_section& sip, const std::set<std::string>& earlier) {
  if (earlier.count(sip.name) != 0) return "its number repeats an earlier section's";
  if (!sip.not_a_setting.empty())
    return "the line \"" + sip.not_a_setting + "\" is not key = value";
  if (sip.value("fullname").find_first_of("\"<>") != std::string::npos) {
    return "its fullname holds a '\"', '<' or '>'";
  }
  if (transport_of(sip).empty()) {
    return "its transport " + sip.value("transport") + " is not udp, tcp or tls";
  }
  return "";
}

void write_callerid(const sip_section& sip, std::ostream& out) {
  const std::string name = sip.value("fullname");
  const std::string number = sip.value("cid_number");
  if (name.empty() && number.empty()) return;
  out << "endpoint/callerid = ";
  if (!name.empty()) out << '"' << escaped(name) << '"' << (number.empty() ? "" : " ");
  if (!number.empty()) out << '<' << escaped(number) << '>';
  out << "\n";
}

void write_nat(const std::string& nat, std::ostream& out) {
  if (is_word(nat, {"yes"}) || holds_item(nat, "comedia")) {
    out << "endpoint/rtp_symmetric = yes\nendpoint/rewrite_contact = yes\n"
           "endpoint/force_rport = yes\nendpoint/direct_media = no\n";
  } else if (holds_item(nat, "force_rport")) {
    out << "endpoint/force_rport = yes\n";
  } else if (is_word(nat, {"no", "never"})) {
    out << "endpoint/force_rport = no\nendpoint/rewrite_contact = no\n";
  }
}

void write_qualify(const std::string& qualify, std::ostream& out) {
  if (qualify.empty() || reads_false(qualify)) return;
  if (reads_true(qualify)) {
    out << "aor/qualify_frequency = 60\n";
    return;
  }
  char* end = nullptr;
  const long milliseconds = std::strtol(qualify.c_str(), &end, 10);
  if (end != qualify.c_str() && *end == '\0' && milliseconds > 0) {
    out << "aor/qualify_frequency = 60\naor/qualify_timeout = " << seconds_of(milliseconds) << "\n";
  }
}

void write_optional(std::ostream& out, std::string_view option, const std::string& value) {
  if (!value.empty()) out << option << " = " << escaped(value) << "\n";
}

void write_wizard_section(const sip_section& sip, std::ostream& out) {
  out << "\n[" << sip.name << "]\ntype = wizard\naccepts_auth = yes\n"
      << "inbound_auth/username = " << sip.name << "\n"
      << "inbound_auth/password = " << escaped(sip.value("secret")) << "\n";
  const std::string host = sip.value("host");
  if (host.empty() || is_word(host, {"dynamic"})) {
    out << "accepts_registrations = yes\naor/max_contacts = 1\naor/remove_existing = yes\n";
  } else {
    out << "accepts_registrations = no\nremote_hosts = " << escaped(host) << "\n";
  }
  out << "transport = " << transport_of(sip) << "\n";
  const std::string context = sip.value("context");
  out << "endpoint/context = " << escaped(context.empty() ? "default" : context) << "\n";
  write_callerid(sip, out);
  if (reads_true(sip.value("hasvoicemail"))) {
    const std::string mailbox = sip.value("mailbox").empty() ? sip.name : sip.value("mailbox");
    out << "endpoint/mailboxes = " << escaped(mailbox)
        << (mailbox.find('@') == std::string::npos ? "@default" : "") << "\n";
  }
  write_optional(out, "endpoint/call_group", sip.value("callgroup"));
  write_optional(out, "endpoint/pickup_group", sip.value("pickupgroup"));
  write_optional(out, "endpoint/disallow", sip.value("disallow"));
  write_optional(out, "endpoint/allow", sip.value("allow"));
  const std::string dtmf = sip.value("dtmfmode");
  if (is_word(dtmf, {"rfc2833"})) {
    out << "endpoint/dtmf_mode = rfc4733\n";
  } else if (is_word(dtmf, {"inband", "info", "auto"})) {
    out << "endpoint/dtmf_mode = " << dtmf << "\n";
  } else if (!dtmf.empty()) {
    out << "endpoint/dtmf_mode = none\n";
  }
  write_nat(sip.value("nat"), out);
  write_qualify(sip.value("qualify"), out);
  if (reads_true(sip.value("encryption"))) out << "endpoint/media_encryption = sdes\n";
  const std::string transfer = sip.value("transfer");
  if (reads_true(transfer) || reads_false(transfer)) {
    out << "endpoint/allow_transfer = " << (reads_true(transfer) ? "yes" : "no") << "\n";
  }
  for (const auto& [key, value] : sip.rules) {
    if (!value.empty()) out << "endpoint/" << key << " = " << escaped(value) << "\n";
  }
}

void write_header(const std::string& users_config_file, const std::set<std::string>& transports,
                  std::ostream& out) {
  out << "; pjsip_wizard.conf written by bulk_users " << PACKAGE_VERSION << " from "
      << users_config_file << ".\n"
      << "; It holds every extension's SIP password: keep it where only root and Asterisk can "
         "read it.\n"
      << "; It needs these type = transport sections in pjsip.conf:";
  if (transports.empty()) out << " none";
  for (const std::string& transport : transports) {
    out << (transport == *transports.begin() ? " " : ", ") << transport;
  }
  out << ".\n; Not carried, having no chan_pjsip equivalent: call-limit, callwaiting, hasagent, "
         "videosupport, srtpcapable, type.\n";
}

}  // namespace

int export_pjsip_wizard(const std::string& users_config_file, off_t read_limit, std::ostream& out,
                        std::ostream& err) {
  unique_fd config;
  if (!open_configuration(users_config_file, config, err)) return EXIT_FAILED;
  // The header names the transports every section needs: sections first.
  std::ostringstream sections;
  std::set<std::string> transports;
  std::set<std::string> carried;
  int status = EXIT_SUCCEEDED;
  if (config.valid() &&
      read_configured_sections(config.get(), read_limit, [&](const configured_section& section) {
        if (!is_number(section.name)) return;
        const sip_section sip = gather(section);
        if (!reads_true(sip.value("hassip"))) return;  // chan_sip made no peer of it
        const std::string reason = reason_not_carried(sip, carried);
        if (!reason.empty()) {
          err << NOT_EXPORTED_BEFORE << sip.name << NOT_EXPORTED_MIDDLE << reason << "\n";
          status = EXIT_NOT_ALL_EXPORTED;
          return;
        }
        carried.insert(sip.name);
        transports.insert(transport_of(sip));
        write_wizard_section(sip, sections);
      }) != 0) {
    err << CANNOT_READ_BEFORE << users_config_file << CANNOT_READ_AFTER;
    return EXIT_FAILED;
  }
  write_header(users_config_file, transports, out);
  out << sections.str();
  return status;
}

}  // namespace bulk_users
