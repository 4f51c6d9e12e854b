// One wizard section per SIP extension, keeping its number, password,
// context, caller ID, mailbox, codecs, groups and address rules; keys that
// chan_pjsip has no equivalent for stay behind, and the header says which.
// A value is read as the export reads it; a key a section lacks takes
// chan_sip's default.
#include "config_output/pjsip_wizard.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "common/file_layer.h"
#include "common/messages.h"
#include "common/number_text.h"
#include "common/text.h"
#include "config_output/extension_values.h"
#include "config_output/section_reading.h"
#include "pbx_state/asterisk_config.h"

namespace bulk_users {
namespace {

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

// A display name cannot hold these in a callerid.
constexpr std::string_view NOT_IN_A_NAME = "\"<>";

// The transport section a value names, or "" for one pjsip has none of.
std::string transport_of(const extension_values& sip) {
  const std::string first = first_item(sip.value("transport"));
  if (first.empty() || is_word(first, {"udp"})) return "transport-udp";
  if (is_word(first, {"tcp"})) return "transport-tcp";
  if (is_word(first, {"tls"})) return "transport-tls";
  return "";
}

// Why the section cannot be carried, or "". The run log, which other
// accounts read, is told where a line stands (`quoting` false); the
// derived file, read by those who read the configuration, what it says.
std::string reason_not_carried(const extension_values& sip, const std::set<std::string>& earlier,
                               bool quoting) {
  if (std::string reason = reason_none_carries(sip, earlier, quoting); !reason.empty()) {
    return reason;
  }
  if (transport_of(sip).empty()) {
    // An empty transport is udp: only a line can name another.
    const section_line* line = sip.line_of("transport");
    if (quoting || line == nullptr) {
      return message_text(REASON_TRANSPORT, sip.value("transport"));
    }
    return message_text(REASON_TRANSPORT_ON, line->line_number, line->file);
  }
  // An endpoint without a password would let anyone register as it.
  if (reads_as_empty(sip.value("secret"))) return message_text(REASON_NO_SECRET);
  return "";
}

void write_callerid(const extension_values& sip, text_builder& out) {
  std::string name(sip.value("fullname"));
  std::erase_if(name, [](char c) { return NOT_IN_A_NAME.find(c) != std::string_view::npos; });
  const std::string_view number = sip.value("cid_number");
  if (name.empty() && number.empty()) return;
  out << "endpoint/callerid = ";
  if (!name.empty()) out << '"' << escaped(name) << '"' << (number.empty() ? "" : " ");
  if (!number.empty()) out << '<' << escaped(number) << '>';
  out << "\n";
}

void write_nat(std::string_view nat, text_builder& out) {
  if (is_word(nat, {"yes"}) || holds_item(nat, "comedia")) {
    out << "endpoint/rtp_symmetric = yes\nendpoint/rewrite_contact = yes\n"
           "endpoint/force_rport = yes\nendpoint/direct_media = no\n";
  } else if (holds_item(nat, "force_rport")) {
    out << "endpoint/force_rport = yes\n";
  } else if (is_word(nat, {"no", "never"})) {
    out << "endpoint/force_rport = no\nendpoint/rewrite_contact = no\n";
  }
}

void write_qualify(std::string_view qualify, text_builder& out) {
  if (qualify.empty() || reads_false(qualify)) return;
  if (reads_true(qualify)) {
    out << "aor/qualify_frequency = 60\n";
    return;
  }
  long milliseconds = 0;
  if (read_number(qualify, milliseconds) && milliseconds > 0) {
    out << "aor/qualify_frequency = 60\naor/qualify_timeout = " << seconds_of(milliseconds) << "\n";
  }
}

void write_optional(text_builder& out, std::string_view before, std::string_view option,
                    std::string_view value) {
  if (!value.empty()) out << before << option << " = " << escaped(value) << "\n";
}

// The hint and the users' extension that pbx_config made of a users.conf
// section on Asterisk 20: with voicemail the call goes through the dial
// plan's stdexten, else it dials the phone.
void write_hint(const extension_values& sip, const std::string& users_context, text_builder& out) {
  out << "has_hint = yes\nhint_exten = " << sip.name
      << "\nhint_context = " << escaped(users_context) << "\nhint_application = ";
  if (reads_true(sip.value("hasvoicemail"))) {
    out << "Gosub(" << sip.name << ",stdexten(${HINT}))\n";
  } else {
    out << "Dial(${HINT})\n";
  }
}

void write_wizard_section(const extension_values& sip, const std::string& users_context,
                          text_builder& out) {
  out << "\n[" << sip.name << "]\ntype = wizard\naccepts_auth = yes\n"
      << "inbound_auth/username = " << sip.name << "\n"
      << "inbound_auth/password = " << escaped(sip.value("secret")) << "\n";
  const std::string_view host = sip.value("host");
  if (host.empty() || is_word(host, {"dynamic"})) {
    out << "accepts_registrations = yes\naor/max_contacts = 1\naor/remove_existing = yes\n";
  } else {
    out << "accepts_registrations = no\nremote_hosts = " << escaped(host) << "\n";
  }
  out << "transport = " << transport_of(sip) << "\n";
  const std::string_view context = sip.value("context");
  out << "endpoint/context = " << escaped(context.empty() ? "default" : context) << "\n";
  write_hint(sip, users_context, out);
  write_callerid(sip, out);
  if (reads_true(sip.value("hasvoicemail"))) {
    const std::string_view mailbox =
        sip.value("mailbox").empty() ? std::string_view(sip.name) : sip.value("mailbox");
    out << "endpoint/mailboxes = " << escaped(mailbox)
        << (mailbox.find('@') == std::string::npos ? "@default" : "") << "\n";
  }
  write_optional(out, "endpoint/", "call_group", sip.value("callgroup"));
  write_optional(out, "endpoint/", "pickup_group", sip.value("pickupgroup"));
  for (const auto& [key, value] : sip.codecs) write_optional(out, "endpoint/", key, value);
  const std::string_view dtmf = sip.value("dtmfmode");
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
  const std::string_view transfer = sip.value("transfer");
  if (reads_true(transfer) || reads_false(transfer)) {
    out << "endpoint/allow_transfer = " << (reads_true(transfer) ? "yes" : "no") << "\n";
  }
  for (const auto& [key, value] : sip.rules) {
    if (!value.empty()) out << "endpoint/" << key << " = " << escaped(value) << "\n";
  }
}

void write_header(const std::string& users_config_file, const std::set<std::string>& transports,
                  text_builder& out) {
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

namespace {

// The header names the transports every section needs: sections first,
// the header in front at the end. Each carried section takes some 600
// bytes.
class pjsip_text final : public derived_text {
 public:
  pjsip_text(std::string_view read_from, const std::string& users_context, std::size_t sections)
      : read_from_(read_from), users_context_(users_context), sections_(1024 * (sections + 1)) {}

  void add(const extension_values& sip) override {
    if (!reads_true(sip.value("hassip"))) return;  // chan_sip made no peer of it
    const std::string reason = reason_not_carried(sip, carried_, true);
    if (!reason.empty()) {
      write_not_carried(sip.name, reason, sections_);
      carriage_.not_carried.push_back({sip.name, reason, reason_not_carried(sip, carried_, false)});
      return;
    }
    if (sip.value("fullname").find_first_of(NOT_IN_A_NAME) != std::string::npos) {
      sections_ << message_text(CARRIED_WITHOUT_QUOTES, sip.name);
    }
    carried_.insert(sip.name);
    transports_.insert(transport_of(sip));
    write_wizard_section(sip, users_context_, sections_);
  }

  void finish(std::string& text, derived_carriage& carriage) override {
    carriage_.carried = static_cast<int>(carried_.size());
    carriage = std::move(carriage_);
    text_builder header(1024);
    write_header(read_from_, transports_, header);
    text = sections_.take();
    text.insert(0, header.take());  // within the room the sections left
  }

 private:
  std::string read_from_;
  const std::string& users_context_;
  text_builder sections_;
  std::set<std::string> transports_;
  std::set<std::string> carried_;
  derived_carriage carriage_;
};

}  // namespace

std::unique_ptr<derived_text> pjsip_wizard_text(std::string_view read_from,
                                                const std::string& users_context,
                                                std::size_t sections) {
  return std::make_unique<pjsip_text>(read_from, users_context, sections);
}

int export_pjsip_wizard(const config_index& model, const std::string& users_context,
                        std::ostream& out, std::ostream& err) {
  const std::unique_ptr<derived_text> made =
      pjsip_wizard_text(model.read_from(), users_context, model.config().sections.size());
  add_every_extension(model, {made.get()});
  std::string text;
  derived_carriage carriage;
  made->finish(text, carriage);
  out << text;
  for (const auto& section : carriage.not_carried) {
    write_not_exported(section.number, section.reason, err);
  }
  return carriage.not_carried.empty() ? EXIT_SUCCEEDED : EXIT_NOT_ALL_EXPORTED;
}

}  // namespace bulk_users
