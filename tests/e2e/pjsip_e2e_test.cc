// --export-pjsip: the SIP extensions as pjsip_wizard.conf sections for
// Asterisk 22, exact bytes, one table row a users.conf key.
#include "e2e/e2e_case.h"

namespace bulk_users::testing {
namespace {

class PjsipEndToEnd : public end_to_end {};

std::string header(const std::string& transports) {
  return "; pjsip_wizard.conf written by bulk_users 1.0.0 from "
         "/etc/asterisk/users_extension.conf.\n"
         "; It holds every extension's SIP password: keep it where only root and Asterisk can "
         "read it.\n"
         "; It needs these type = transport sections in pjsip.conf: " +
         transports +
         ".\n; Not carried, having no chan_pjsip equivalent: call-limit, callwaiting, hasagent, "
         "videosupport, srtpcapable, type.\n";
}

const char* const DYNAMIC =
    "accepts_registrations = yes\naor/max_contacts = 1\naor/remove_existing = yes\n";

// The wizard section of [n] with password `secret`; `registration` and
// `transport` as a dynamic udp phone has them unless given, then `rest`.
std::string wizard(const std::string& n, const std::string& rest, const std::string& secret = "s",
                   const std::string& registration = DYNAMIC,
                   const std::string& transport = "transport-udp",
                   const std::string& context = "default") {
  return "\n[" + n + "]\ntype = wizard\naccepts_auth = yes\ninbound_auth/username = " + n +
         "\ninbound_auth/password = " + secret + "\n" + registration + "transport = " + transport +
         "\nendpoint/context = " + context + "\n" + rest;
}

struct sip_row {
  const char* name;
  std::string section;   ///< its lines after the header, hassip = yes and secret = s before them
  std::string expected;  ///< the wizard lines after endpoint/context
};

TEST_F(PjsipEndToEnd, EachKeyTravelsByTheTable) {
  const sip_row rows[] = {
      {"callerid from fullname and cid_number", "fullname = Ann Lee\ncid_number = 2\n",
       "endpoint/callerid = \"Ann Lee\" <2>\n"},
      {"callerid from cid_number alone", "cid_number = 3\n", "endpoint/callerid = <3>\n"},
      {"a mailbox named after the section", "hasvoicemail = yes\n",
       "endpoint/mailboxes = 4@default\n"},
      {"a mailbox of its own, with a context", "hasvoicemail = Y\nmailbox = 40@work\n",
       "endpoint/mailboxes = 40@work\n"},
      {"no mailbox without hasvoicemail", "hasvoicemail = no\nmailbox = 41\n", ""},
      {"groups", "callgroup = 1,2\npickupgroup = 3\n",
       "endpoint/call_group = 1,2\nendpoint/pickup_group = 3\n"},
      {"codecs", "disallow = all\nallow = ulaw,alaw\n",
       "endpoint/disallow = all\nendpoint/allow = ulaw,alaw\n"},
      {"dtmfmode rfc2833", "dtmfmode = rfc2833\n", "endpoint/dtmf_mode = rfc4733\n"},
      {"dtmfmode info", "dtmfmode = info\n", "endpoint/dtmf_mode = info\n"},
      {"dtmfmode empty", "dtmfmode = \n", ""},
      {"nat yes", "nat = yes\n",
       "endpoint/rtp_symmetric = yes\nendpoint/rewrite_contact = yes\n"
       "endpoint/force_rport = yes\nendpoint/direct_media = no\n"},
      {"nat with comedia", "nat = force_rport,comedia\n",
       "endpoint/rtp_symmetric = yes\nendpoint/rewrite_contact = yes\n"
       "endpoint/force_rport = yes\nendpoint/direct_media = no\n"},
      {"nat force_rport", "nat = force_rport\n", "endpoint/force_rport = yes\n"},
      {"nat never", "nat = never\n", "endpoint/force_rport = no\nendpoint/rewrite_contact = no\n"},
      {"qualify yes", "qualify = yes\n", "aor/qualify_frequency = 60\n"},
      {"qualify in milliseconds", "qualify = 1500\n",
       "aor/qualify_frequency = 60\naor/qualify_timeout = 1.5\n"},
      {"qualify no", "qualify = no\n", ""},
      {"encryption", "encryption = yes\n", "endpoint/media_encryption = sdes\n"},
      {"transfer", "transfer = no\n", "endpoint/allow_transfer = no\n"},
      {"address rules in file order",
       "deny = 0.0.0.0/0.0.0.0\npermit = 10.0.0.0/255.0.0.0\npermit = 192.168.0.0/255.255.0.0\n",
       "endpoint/deny = 0.0.0.0/0.0.0.0\nendpoint/permit = 10.0.0.0/255.0.0.0\n"
       "endpoint/permit = 192.168.0.0/255.255.0.0\n"},
      {"keys with no equivalent stay behind",
       "type = friend\ncall-limit = 4\ncallwaiting = yes\nhasagent = no\nvideosupport = no\n"
       "srtpcapable = no\nhasmanager = no\n",
       ""},
  };
  std::string config;
  std::string expected;
  int n = 2;
  for (const auto& row : rows) {
    const std::string number = std::to_string(n++);
    config += "[" + number + "]\nhassip = yes\nsecret = s\n" + row.section;
    expected += wizard(number, row.expected);
  }
  // The lines that change what precedes the context.
  config += "[50]\nhassip = true\nsecret = a\\;b\n";
  expected += wizard("50", "", "a\\;b");
  config += "[51]\nhassip = yes\nsecret = s\nhost = 10.0.0.5\n";
  expected += wizard("51", "", "s", "accepts_registrations = no\nremote_hosts = 10.0.0.5\n");
  config += "[52]\nhassip = on\nsecret = s\ntransport = tls,udp\n";
  expected += wizard("52", "", "s", DYNAMIC, "transport-tls");
  config += "[53]\nhassip = 1\nsecret = s\ntransport = tcp\ncontext = DLPN_desk\n";
  expected += wizard("53", "", "s", DYNAMIC, "transport-tcp", "DLPN_desk");
  // Not SIP peers to chan_sip: left out without a word.
  config += "[60]\nhassip = no\nsecret = s\n[61]\nsecret = s\n[general]\nhassip = yes\n";
  run_case({.name = "every row of the table",
            .words = {"--export-pjsip"},
            .config_before = config,
            .out = header("transport-tcp, transport-tls, transport-udp") + expected,
            .changes_nothing = true});
}

TEST_F(PjsipEndToEnd, ASectionThatCannotBeCarriedIsNamed) {
  run_case({.name = "refusals",
            .words = {"--export-pjsip"},
            .config_before = "[7]\nhassip = yes\nsecret = s\n"
                             "[7]\nhassip = yes\nsecret = t\n"
                             "[8]\nhassip = yes\nfullname = A <b>\n"
                             "[9]\nhassip = yes\ntransport = ws\n"
                             "[10]\nhassip = yes\njust words\n",
            .out = header("transport-udp") + wizard("7", ""),
            .status = 1,
            .err = "Section [7] is not exported: its number repeats an earlier section's\n"
                   "Section [8] is not exported: its fullname holds a '\"', '<' or '>'\n"
                   "Section [9] is not exported: its transport ws is not udp, tcp or tls\n"
                   "Section [10] is not exported: the line \"just words\" is not key = value\n",
            .changes_nothing = true});
  run_case({.name = "an empty PBX",
            .words = {"--export-pjsip"},
            .config_before = "",
            .out = header("none"),
            .changes_nothing = true});
}

// What the tool writes itself: a full-form section from an upload, and a
// template-form PBX made by a range under its own settings.
TEST_F(PjsipEndToEnd, TheToolsOwnSectionsTravelWhole) {
  sandbox box;
  write_file(box.etc("users_general.ini"), std::string(SAMPLE_GENERAL_SETTINGS) +
                                               "transport = tcp\ndtmfmode = inband\n"
                                               "encryption = yes\nhasmanager = no\n");
  write_file(box.tmp("up.csv"),
             "201,yes,201,friend,,yes,2,dynamic,office,Front Desk,pw;1,yes,,,no,yes,no,,no,,"
             "rfc2833,no,yes,,udp,no,no,all,ulaw;alaw;g729,0.0.0.0/0.0.0.0,10.0.0.0/255.0.0.0,"
             "1;3,\n");
  ASSERT_EQ(box.run({"up.csv"}).status, 0);
  ASSERT_EQ(box.run({"5", "2", "local", "pw5"}).status, 0);
  const run_result result = box.run({"--export-pjsip"});
  const std::string generated_rest =
      "endpoint/mailboxes = {N}@default\nendpoint/call_group = 1\nendpoint/pickup_group = 1\n"
      "endpoint/disallow = all\nendpoint/allow = ulaw,alaw\nendpoint/dtmf_mode = inband\n"
      "endpoint/force_rport = no\nendpoint/rewrite_contact = no\naor/qualify_frequency = 60\n"
      "endpoint/media_encryption = sdes\nendpoint/allow_transfer = yes\n";
  std::string generated;
  for (const std::string n : {"5", "6"}) {
    std::string rest = "endpoint/callerid = \"" + n + "\" <" + n + ">\n" + generated_rest;
    rest.replace(rest.find("{N}"), 3, n);
    generated += wizard(n, rest, "pw5", DYNAMIC, "transport-tcp", "DLPN_local");
  }
  EXPECT_EQ(result.out,
            header("transport-tcp, transport-udp") +
                wizard("201",
                       "endpoint/callerid = \"Front Desk\" <201>\n"
                       "endpoint/mailboxes = 201@default\nendpoint/call_group = 1,3\n"
                       "endpoint/pickup_group = 1\nendpoint/disallow = all\n"
                       "endpoint/allow = ulaw,alaw,g729\nendpoint/dtmf_mode = rfc4733\n"
                       "endpoint/rtp_symmetric = yes\nendpoint/rewrite_contact = yes\n"
                       "endpoint/force_rport = yes\nendpoint/direct_media = no\n"
                       "aor/qualify_frequency = 60\nendpoint/allow_transfer = yes\n"
                       "endpoint/deny = 0.0.0.0/0.0.0.0\nendpoint/permit = 10.0.0.0/255.0.0.0\n",
                       "pw\\;1", DYNAMIC, "transport-udp", "DLPN_office") +
                generated);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace bulk_users::testing
