// --export-pjsip: the SIP extensions as pjsip_wizard.conf sections for
// Asterisk 22, exact bytes, one table row a users.conf key.
#include <sys/stat.h>

#include <random>

#include "e2e/e2e_case.h"

namespace bulk_users::testing {
namespace {

// Runs the tool in sandboxes and compares its PJSIP output, byte for byte in most tests, with text
// built by the helpers header, hint and wizard. Each test lays down configuration or uploads,
// makes one or more requests, and then checks standard output, the run log, the exit status or the
// files left behind. The expected text is joined in the order of the sections in the
// configuration, so the two have to be built in step. Later tests turn from the printed export to
// the derived file users_pjsip_wizard.conf, using a fresh --export-pjsip as the measure of what it
// should hold.
class PjsipEndToEnd : public end_to_end {};

// `transports` is the finished list as it should read, so a caller spells out the names in
// alphabetical order, or "none" when no section is carried. `from` is the file the export starts
// reading at, which becomes users.conf once a sandbox has one.
std::string header(const std::string& transports,
                   const std::string& from = "/etc/asterisk/users_extension.conf") {
  // This text ends in one newline, and the blank line before a section comes from that section's
  // own leading newline. Any change to the wording or the version in the tool's header has to be
  // matched here, or the tests that compare whole output fail.
  return "; pjsip_wizard.conf written by bulk_users 1.0.0 from " + from +
         ".\n"
         "; It holds every extension's SIP password: keep it where only root and Asterisk can "
         "read it.\n"
         "; It needs these type = transport sections in pjsip.conf: " +
         transports +
         ".\n; Not carried, having no chan_pjsip equivalent: call-limit, callwaiting, hasagent, "
         "videosupport, srtpcapable, type.\n";
}

// What a phone that registers itself gets. Each line ends in a newline, because wizard() puts
// "transport = " straight after it; a replacement passed as `registration` has to do the same.
const char* const DYNAMIC =
    "accepts_registrations = yes\naor/max_contacts = 1\naor/remove_existing = yes\n";

// The hint pbx_config made of [n] in the users' context: through the dial
// plan's stdexten where it has a mailbox (which `rest` then names).
std::string hint(const std::string& n, const std::string& rest,
                 const std::string& users_context = "default") {
  // The mailbox is recognised by its output line in `rest`, so a row that expects
  // endpoint/mailboxes gets the other hint without saying so.
  const bool voicemail = rest.find("endpoint/mailboxes") != std::string::npos;
  // ${HINT} is literal text that Asterisk expands later. For n = 5 the last line is
  // Gosub(5,stdexten(${HINT})) with a mailbox and Dial(${HINT}) without one.
  return "has_hint = yes\nhint_exten = " + n + "\nhint_context = " + users_context +
         "\nhint_application = " +
         (voicemail ? "Gosub(" + n + ",stdexten(${HINT}))\n" : std::string("Dial(${HINT})\n"));
}

// The wizard section of [n] with password `secret`; `registration` and
// `transport` as a dynamic udp phone has them unless given, its hint, then
// `rest`.
std::string wizard(const std::string& n, const std::string& rest, const std::string& secret = "s",
                   const std::string& registration = DYNAMIC,
                   const std::string& transport = "transport-udp",
                   const std::string& context = "default") {
  // The section opens with a newline, which gives the blank line between sections, or ends a
  // comment that was left without a newline of its own. hint() is called without a context, so
  // hint_context stays "default" even where `context` is something else, such as DLPN_desk.
  return "\n[" + n + "]\ntype = wizard\naccepts_auth = yes\ninbound_auth/username = " + n +
         "\ninbound_auth/password = " + secret + "\n" + registration + "transport = " + transport +
         "\nendpoint/context = " + context + "\n" + hint(n, rest) + rest;
}

// One row of the key table: some users.conf lines and the wizard lines they have to turn into. An
// empty `expected` says that the keys leave no trace in the output.
struct sip_row {
  const char* name;
  std::string section;   ///< its lines after the header, hassip = yes and secret = s before them
  std::string expected;  ///< the wizard lines after endpoint/context
};

// Puts all rows into one configuration and exports it once, so the test also shows that no key
// leaks into the section after it and that the order is kept.
TEST_F(PjsipEndToEnd, EachKeyTravelsByTheTable) {
  // The position of a row matters, since it decides the section's number. The row that expects
  // 4@default has no mailbox line and takes the 4 from its section, the third from 2; a row
  // inserted above it would make that 5@default. The callerid rows take their number from
  // cid_number instead. Milliseconds become seconds, so qualify = 1500 gives a timeout of 1.5.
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
  // The 21 rows take the numbers 2 to 22, which keeps them clear of the sections 50 to 61 added by
  // hand below. A repeated number would be refused as a duplicate.
  int n = 2;
  for (const auto& row : rows) {
    const std::string number = std::to_string(n++);
    config += "[" + number + "]\nhassip = yes\nsecret = s\n" + row.section;
    expected += wizard(number, row.expected);
  }
  // The lines that change what precedes the context.
  config += "[50]\nhassip = true\nsecret = a\\;b\n";
  // The secret reads a\;b in the file and keeps its backslash in the output, because a bare
  // semicolon would start a comment there too. The hassip values true, on and 1 in these sections
  // count as yes.
  expected += wizard("50", "", "a\\;b");
  config += "[51]\nhassip = yes\nsecret = s\nhost = 10.0.0.5\n";
  // A fixed host takes the place of the whole DYNAMIC block: the phone does not register, and its
  // address goes to remote_hosts.
  expected += wizard("51", "", "s", "accepts_registrations = no\nremote_hosts = 10.0.0.5\n");
  config += "[52]\nhassip = on\nsecret = s\ntransport = tls,udp\n";
  // Of several transports the first is taken, so tls,udp gives transport-tls.
  expected += wizard("52", "", "s", DYNAMIC, "transport-tls");
  config += "[53]\nhassip = 1\nsecret = s\ntransport = tcp\ncontext = DLPN_desk\n";
  // Only endpoint/context follows the section's context; the hint's context remains "default".
  expected += wizard("53", "", "s", DYNAMIC, "transport-tcp", "DLPN_desk");
  // Not SIP peers to chan_sip: left out without a word.
  config += "[60]\nhassip = no\nsecret = s\n[61]\nsecret = s\n[general]\nhassip = yes\n";
  // The header names each transport in use once, in alphabetical order, whatever order the
  // sections use them in. The [general] at the end yields no section, and its hassip = yes does
  // not turn [61] into a SIP peer here.
  run_case({.name = "every row of the table",
            .words = {"--export-pjsip"},
            .config_before = config,
            .out = header("transport-tcp, transport-tls, transport-udp") + expected,
            .changes_nothing = true});
}

// A section that cannot be carried is named in a comment where it would
// stand, and on standard error; a display name loses what a callerid cannot
// hold, and says so.
TEST_F(PjsipEndToEnd, ASectionThatCannotBeCarriedIsNamed) {
  // The first [7] is kept with its secret s and only the repeat is refused. [8] is carried, so it
  // appears in the output but not among the errors; its comment has no final newline because
  // wizard() begins with one, which puts the comment directly above the header. The refused ws is
  // missing from the header's transports. A secret of blanks counts as none. One refusal is enough
  // for status 1, though the other sections are still printed.
  run_case({.name = "refusals",
            .words = {"--export-pjsip"},
            .config_before = "[7]\nhassip = yes\nsecret = s\n"
                             "[7]\nhassip = yes\nsecret = t\n"
                             "[8]\nhassip = yes\nsecret = s\nfullname = A \"<b>\"\n"
                             "[9]\nhassip = yes\nsecret = s\ntransport = ws\n"
                             "[10]\nhassip = yes\nsecret = s\njust words\n"
                             "[11]\nhassip = yes\nsecret =  \n",
            .out = header("transport-udp") + wizard("7", "") +
                   "\n; [7] is not carried: its number repeats an earlier section's\n"
                   "\n; [8] is carried with '\"', '<' and '>' left out of its fullname" +
                   wizard("8", "endpoint/callerid = \"A b\"\n") +
                   "\n; [9] is not carried: its transport ws is not udp, tcp or tls\n"
                   "\n; [10] is not carried: the line \"just words\" is not key = value\n"
                   "\n; [11] is not carried: it has no secret\n",
            .status = 1,
            .err = "Section [7] is not exported: its number repeats an earlier section's\n"
                   "Section [9] is not exported: its transport ws is not udp, tcp or tls\n"
                   "Section [10] is not exported: the line \"just words\" is not key = value\n"
                   "Section [11] is not exported: it has no secret\n",
            .changes_nothing = true});
  // With no section to carry, the output is the header alone.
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
  // These settings shape the sections a range makes, not the uploaded one: 5 and 6 come out with
  // transport-tcp, inband and sdes, while 201 keeps the udp, rfc2833 and no encryption of its own
  // columns.
  write_file(box.etc("users_general.ini"), std::string(SAMPLE_GENERAL_SETTINGS) +
                                               "transport = tcp\ndtmfmode = inband\n"
                                               "encryption = yes\nhasmanager = no\n");
  // Columns left blank still show up in the export with a default: the empty qualify gives a
  // frequency of 60, the empty nat gives the four lines of nat = yes, and the empty pickupgroup
  // gives 1. Semicolons separate list items, so 1;3 becomes 1,3, but the one inside the secret
  // pw;1 is kept and escaped as pw\;1.
  write_file(box.tmp("up.csv"),
             "201,yes,201,friend,,yes,2,dynamic,office,Front Desk,pw;1,yes,,,no,yes,no,,no,,"
             "rfc2833,no,yes,,udp,no,no,all,ulaw;alaw;g729,0.0.0.0/0.0.0.0,10.0.0.0/255.0.0.0,"
             "1;3,\n");
  // The upload has to come first, since the expected output has 201 ahead of 5 and 6, in the order
  // they were appended.
  ASSERT_EQ(box.run({"up.csv"}).status, 0);
  ASSERT_EQ(box.run({"5", "2", "local", "pw5"}).status, 0);
  const run_result result = box.run({"--export-pjsip"});
  // {N} stands for the extension number and is filled in by the loop below. It may occur only
  // once, as only the first one is replaced.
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

// The exports read users.conf and what it includes as Asterisk does: a
// template is no extension, an inheritor takes its lines, a section in a
// block comment is not there, and [general] gives every SIP user its
// defaults.
TEST_F(PjsipEndToEnd, TheExportsReadTheConfigurationAsAsteriskDoes) {
  // Neither 805 nor 806 says hassip or context, so both depend on this [general] to be SIP users
  // at all and to get DLPN_office.
  const std::string users_conf =
      "[general]\nhassip = yes\ncontext = DLPN_office\n#include users_extension.conf\n";
  // 805 takes its address rules from [office] and 806 its secret from [phones]. 805 has no host
  // anywhere and is still expected as a registering phone. 807 is marked as a template although
  // its name is a number, and 808 lies between the block comment's marks.
  const std::string config =
      "[phones](!)\nsecret = fromtemplate\nhost = dynamic\n"
      "[office](!)\ndeny = 0.0.0.0/0.0.0.0\npermit = 10.0.0.0/255.0.0.0\n"
      "[805](office)\nsecret = s805\n"
      "[806](phones)\n"
      "[807](!)\nsecret = s807\n"
      ";--\n[808]\nsecret = old\n--;\n";
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users.conf"), users_conf);
  write_file(box.etc("users_extension.conf"), config);
  const run_result pjsip = box.run({"--export-pjsip"});
  EXPECT_EQ(pjsip.out,
            header("transport-udp", "/etc/asterisk/users.conf") +
                wizard("805",
                       "endpoint/deny = 0.0.0.0/0.0.0.0\n"
                       "endpoint/permit = 10.0.0.0/255.0.0.0\n",
                       "s805", DYNAMIC, "transport-udp", "DLPN_office") +
                wizard("806", "", "fromtemplate", DYNAMIC, "transport-udp", "DLPN_office"));
  EXPECT_EQ(pjsip.err, "");
  EXPECT_EQ(pjsip.status, 0);
  // The same configuration gives a different report here: --export-pjsip passes over templates and
  // commented sections in silence, while --export names each one and ends with 1. It also needs a
  // cid_number, which 805 and 806 lack, so even the two sections carried to PJSIP are refused.
  const run_result upload = box.run({"--export"});
  EXPECT_EQ(upload.err,
            "Section [phones] is not exported: its name is not a number\n"
            "Section [office] is not exported: its name is not a number\n"
            "Section [805] is not exported: it has no cid_number\n"
            "Section [806] is not exported: it has no cid_number\n"
            "Section [807] is not exported: it is a template\n"
            "Section [808] is not exported: it lies in a block comment\n");
  EXPECT_EQ(upload.status, 1);
}

// An inheriting extension is exported with the values Asterisk uses, so
// that it imports again as the same extension.
TEST_F(PjsipEndToEnd, AnInheritingExtensionExportsWithItsTemplatesValues) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.tmp("up.csv"), upload_line("301", "pw301"));
  ASSERT_EQ(box.run({"up.csv"}).status, 0);
  // Kept as the baseline: its length is used below to cut the header and the line of 301 off the
  // second export.
  const std::string exported = box.run({"--export"}).out;
  // The same extension as a template's inheritor with its own secret.
  std::string section = upload_section("302", "pw302");
  // Both edits rely on the text being there; a find() that fails would make replace() or erase()
  // throw.
  section.replace(section.find("[302]"), 5, "[302](base)");
  // The 8 characters are "host = " and its newline. An empty host line left in the section would
  // be the inheritor's own value and hide the template's dynamic.
  section.erase(section.find("host = \n"), 8);  // the template's host applies
  const std::string base = "\n[base](!)\nsecret = frombase\nhost = dynamic\n";
  // The template goes ahead of [302] because Asterisk resolves an inheritor's template from what
  // it has already read.
  write_file(box.etc("users_extension.conf"), box.config() + base + section);
  const run_result result = box.run({"--export"});
  EXPECT_EQ(result.err, "Section [base] is not exported: its name is not a number\n");
  // The secret column shows pw302, so the section's own line wins over frombase, while the host
  // column shows the template's dynamic.
  EXPECT_EQ(result.out.substr(exported.size()),
            "302,,,,yes,,,dynamic,,,pw302,,,,,,,,,yes,,,,no,,,no,,,,,1,1\n");
}

// Asked for once, by creating the file and including it in
// pjsip_wizard.conf, the derived file follows every request that changes
// the configuration, whole: exactly what --export-pjsip prints, its owner,
// group and their bits kept, others' taken, since it holds every secret. A
// request that adds nothing leaves it untouched.
TEST_F(PjsipEndToEnd, TheDerivedFileFollowsEveryRequestThatAddsExtensions) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  // [7] has no secret, so it cannot be carried and every rewrite of the derived file has something
  // to report.
  write_file(box.etc("users_extension.conf"), "[7]\nhassip = yes\n");
  const std::string derived = box.etc("users_pjsip_wizard.conf");
  write_file(derived, "");
  ::chmod(derived.c_str(), 0644);
  const bool root = ::geteuid() == 0;
  // Giving the file another group takes root. Group 2 differs from the group a file newly made by
  // root would normally have, so a lost group would show.
  if (root) {
    ASSERT_EQ(::chown(derived.c_str(), 0, 2), 0);
  }
  // Runs a new export at each call, so the file is compared with the configuration as it stands at
  // that moment.
  const auto in_step = [&] { return read_file(derived) == box.run({"--export-pjsip"}).out; };
  const run_result range = box.run({"5", "2", "local", "pw"});
  // The section that cannot be carried is logged but does not fail the request: the extensions are
  // added and the status is 0.
  EXPECT_EQ(box.run_log(),
            "Extension NO.(7) is not carried to PJSIP: it has no secret.\n"
            "Other extensions have been added successfully!\n");
  EXPECT_EQ(range.status, 0);
  EXPECT_TRUE(in_step());
  EXPECT_NE(read_file(derived).find("\n; [7] is not carried: it has no secret\n"),
            std::string::npos);
  // A display name with quotes, from an upload.
  std::string line = upload_line("301");
  // Nine commas lead to the fullname in column 10, and the secret follows in column 11. Doubled
  // quotes are the CSV form of a quote, so the name is Front "Desk", which a callerid then carries
  // as Front Desk.
  line.replace(line.find(",,,,,,,,,,pw"), 12, ",,,,,,,,,\"Front \"\"Desk\"\"\",pw");
  // Five more commas after the secret reach hassip in column 16.
  line.replace(line.rfind(",,,,,,,,,,,,,,,,,,,,,,"), 5, ",,,,,yes");  // hassip
  write_file(box.tmp("up.csv"), line);
  ASSERT_EQ(box.run({"up.csv"}).status, 0);
  EXPECT_TRUE(in_step());
  EXPECT_NE(read_file(derived).find("\n; [301] is carried with '\"', '<' and '>' left out of its "
                                    "fullname\n[301]\n"),
            std::string::npos);
  EXPECT_NE(read_file(derived).find("endpoint/callerid = \"Front Desk\" <301>\n"),
            std::string::npos);
  struct stat before, after;
  ASSERT_EQ(::stat(derived.c_str(), &before), 0);
  EXPECT_EQ(before.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(before.st_gid, 2u);
  }
  // Extension 5 exists since the first request, so this range of one has nothing to add.
  EXPECT_EQ(box.run({"5", "1", "local", "pw"}).status, 255);  // adds nothing
  ASSERT_EQ(::stat(derived.c_str(), &after), 0);
  // Comparing inodes also catches a file replaced by a new one with the same bytes, which a
  // comparison of contents would miss.
  EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten by a request that added nothing";
  // The six are 5, 6 and 301 from the configuration and the planned 8, 9 and 10; [7] is left out
  // of the count.
  EXPECT_EQ(box.run({"--check", "8", "3", "local"}).out,
            "Would add extension 8.\nWould add extension 9.\nWould add extension 10.\n"
            "3 extensions would be added.\n"
            "Extension NO.(7) is not carried to PJSIP: it has no secret.\n"
            "6 extensions would be carried to PJSIP.\n");
}

// Covers both ends of the option: a PBX that has no derived file, and one whose derived file
// cannot be replaced.
TEST_F(PjsipEndToEnd, WithoutTheDerivedFileNothingIsMadeAndAFailureToWriteItIsTheReport) {
  run_case({.name = "no derived file: none is made",
            .words = {"5", "1", "local", "pw"},
            .log = "Other extensions have been added successfully!\n",
            .appended = generated_section("5", "local", "pw")});
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), "");
  write_file(box.etc("users_pjsip_wizard.conf"), "old\n");
  // The directory is read-only except for the configuration itself, so the sections can be
  // appended and the step after that, writing the derived file, is the one that fails.
  run_options options;
  options.read_only = {"/etc/asterisk"};
  options.writable = {"/etc/asterisk/users_extension.conf"};
  const run_result result = box.run({"5", "1", "local", "pw"}, options);
  // The failure line stands alone in the log, without the success message, although extension 5
  // was added.
  EXPECT_EQ(box.run_log(),
            "Cannot write /etc/asterisk/users_pjsip_wizard.conf, please check it.\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(box.config(), generated_section("5", "local", "pw")) << "the sections stay";
  EXPECT_EQ(read_file(box.etc("users_pjsip_wizard.conf")), "old\n");
  // The next request writes the whole file again.
  ASSERT_EQ(box.run({"6", "1", "local", "pw"}).status, 0);
  // The file now covers 5 as well as 6, because it is rebuilt from the whole configuration and not
  // extended by the latest request.
  EXPECT_EQ(read_file(box.etc("users_pjsip_wizard.conf")), box.run({"--export-pjsip"}).out);
}

// A request killed at any point leaves the derived file as it was or as
// the configuration now gives it, never a part; the next request leaves no
// temporary file behind.
TEST_F(PjsipEndToEnd, AKilledRequestLeavesTheOldDerivedFileOrTheNew) {
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_pjsip_wizard.conf"), "");
  // A fixed seed repeats the same delays from run to run, though where each kill lands still
  // depends on the machine's speed.
  std::mt19937 random(20261219);
  int number = 100;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Read again in each trial, since an earlier request may have finished before its kill and
    // replaced the file.
    const std::string before = read_file(box.etc("users_pjsip_wizard.conf"));
    run_options options;
    options.kill_after_us = std::uniform_int_distribution<long long>(0, 6000)(random);
    box.run({std::to_string(number), "10", "local", "pw"}, options);
    // Moves on even when the request was killed, so no range meets numbers that an earlier one
    // managed to add. The trials use 100 to 499, at most 400 extensions, which stays under the
    // tool's limit of 500.
    number += 10;
    const std::string now = read_file(box.etc("users_pjsip_wizard.conf"));
    // Both outcomes have to be allowed: a kill after the sections were appended but before the
    // file was replaced leaves the old file beside a newer configuration. The export runs only if
    // the file has changed.
    EXPECT_TRUE(now == before || now == box.run({"--export-pjsip"}).out) << now;
  }
  // Left to run to its end, this request has to bring the file up to date with whatever the killed
  // ones added.
  ASSERT_EQ(box.run({std::to_string(number), "1", "local", "pw"}).status, 0);
  EXPECT_EQ(read_file(box.etc("users_pjsip_wizard.conf")), box.run({"--export-pjsip"}).out);
  for (const auto& [name, state] : snapshot(box.etc())) {
    // Searching backwards from position 0 tests only the start of the name, so npos means that it
    // lacks the prefix. The final dot keeps the derived file itself from matching.
    EXPECT_EQ(name.rfind("users_pjsip_wizard.conf.", 0), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace bulk_users::testing
