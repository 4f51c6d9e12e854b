// The derived mailboxes (users_voicemail.conf) and manager logins
// (users_manager.conf), and the PJSIP file's hints: what users.conf gave on
// Asterisk 20, kept in step by every request where the administrator made
// the files. Exact bytes after each kind of request.
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "e2e/e2e_case.h"

namespace bulk_users::testing {
namespace {

// Runs the tool in a sandbox and compares the voicemail and manager files it derives with literal
// text, byte for byte. fill() must come before the first request in the tests that use it, since
// it lays down the configuration and the empty files to be kept in step. expect_files() then
// checks the three files after a request. The later tests cover entries that cannot be carried as
// they stand, a file whose group shuts Asterisk out, and requests killed part way.
class DerivedFilesEndToEnd : public end_to_end {};

// fill() writes a users.conf that includes users_extension.conf, and both headers name that outer
// file as the source.
const std::string VOICEMAIL_HEADER =
    "; users_voicemail.conf written by bulk_users 1.0.0 from /etc/asterisk/users.conf.\n"
    "; It holds every mailbox's PIN: keep it where only root and Asterisk can read it.\n"
    "; Include it in voicemail.conf's users' context ([default]): #include "
    "users_voicemail.conf\n";
const std::string MANAGER_HEADER =
    "; users_manager.conf written by bulk_users 1.0.0 from /etc/asterisk/users.conf.\n"
    "; It holds manager passwords: keep it where only root and Asterisk can read it.\n"
    "; Include it in manager.conf after [general]: #include users_manager.conf\n";

// A template with an heir, a section without voicemail, one whose manager
// login names no rights.
const std::string CONFIG =
    "[base](!)\nhasvoicemail = yes\nhasmanager = yes\nread = call\nwrite = originate\n"
    "\n[300](base)\nsecret = pw300\nfullname = Ann Fox\nemail = ann@example.net\n"
    "vmsecret = 1300\nhasdirectory = yes\n"
    "\n[301]\nsecret = pw301\nfullname = Bo Lind\nhasvoicemail = no\nhasmanager = yes\n";
// 300 gets hasvoicemail from [base]. Its own hasdirectory = yes is why no hidefromdir option
// follows the e-mail.
const std::string MAILBOX_300 = "300 => 1300,Ann Fox,ann@example.net\n";
// The secret is 300's own, while read and write come from [base], so this also checks that
// inherited settings are resolved.
const std::string LOGIN_300 = "\n[300]\nsecret = pw300\nread = call\nwrite = originate\n";
// 301 sets hasmanager but has no template, so it inherits no rights. The file then holds this
// remark in place of a login.
const std::string NO_RIGHTS_301 = "\n; [301] is not carried: it names no read or write rights\n";
// A range's sections under the sample settings: a mailbox with PIN 1234,
// no manager login.
std::string range_mailbox(const std::string& n) { return n + " => 1234," + n + ",\n"; }
std::string no_rights_line(const std::string& n, const std::string& after) {
  return "Extension NO.(" + n +
         ") is not carried to the manager: it names no read or write rights" + after;
}

// Neither 300 nor 301 sets hassip, which stands in [general] instead. The userscontext value is
// the one the hint checks expect back as hint_context.
void fill(sandbox& box) {
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users.conf"), "[general]\nhassip = yes\n#include users_extension.conf\n");
  write_file(box.etc("extensions.conf"), "[general]\nuserscontext = users\n");
  write_file(box.etc("users_extension.conf"), CONFIG);
  for (const char* file : {"users_pjsip_wizard.conf", "users_voicemail.conf", "users_manager.conf"})
    write_file(box.etc(file), "");
}

// The first two files are held against literals, but the PJSIP one only against a fresh export by
// the same tool. That shows the two agree, not that the content is right, so the first test also
// looks for exact hint lines.
void expect_files(const sandbox& box, const std::string& voicemail, const std::string& manager) {
  EXPECT_EQ(read_file(box.etc("users_voicemail.conf")), VOICEMAIL_HEADER + voicemail);
  EXPECT_EQ(read_file(box.etc("users_manager.conf")), MANAGER_HEADER + manager);
  EXPECT_EQ(read_file(box.etc("users_pjsip_wizard.conf")), box.run({"--export-pjsip"}).out);
}

// Each request brings all three files in step, and logs what it cannot carry.
TEST_F(DerivedFilesEndToEnd, EveryKindOfRequestKeepsTheFilesInStep) {
  // One sandbox serves all the steps, so each starts from what the one before left. The status
  // checks are ASSERTs because later expectations mean nothing once a request has failed.
  sandbox box;
  fill(box);
  SCOPED_TRACE("a range");
  ASSERT_EQ(box.run({"310", "2", "office", "pw310"}).status, 0);
  // 301 is logged although the request adds only 310 and 311: the files are derived from the whole
  // configuration, not just from the new sections.
  EXPECT_EQ(box.run_log(),
            no_rights_line("301", ".\n") + "Other extensions have been added successfully!\n");
  expect_files(box, MAILBOX_300 + range_mailbox("310") + range_mailbox("311"),
               LOGIN_300 + NO_RIGHTS_301);
  // The hints go in the dial plan's users' context, through stdexten where
  // there is a mailbox.
  const std::string wizard = read_file(box.etc("users_pjsip_wizard.conf"));
  EXPECT_NE(wizard.find("\n[300]\n"), std::string::npos);
  EXPECT_NE(wizard.find("has_hint = yes\nhint_exten = 300\nhint_context = users\n"
                        "hint_application = Gosub(300,stdexten(${HINT}))\n"),
            std::string::npos);
  // 301 has hasvoicemail = no, so its hint dials directly, where 300's goes through stdexten.
  EXPECT_NE(wizard.find("hint_exten = 301\nhint_context = users\nhint_application = "
                        "Dial(${HINT})\n"),
            std::string::npos);

  SCOPED_TRACE("an upload: a hidden mailbox deleted after e-mail, rights of its own");
  write_file(box.tmp("staff.csv"),
             "extension,dialrule,fullname,secret,hasvoicemail,vmsecret,email,delete,hasdirectory,"
             "hasmanager\n320,office,Cy Dunn,pw320,yes,1320,cy@example.net,yes,no,no\n");
  ASSERT_EQ(box.run({"staff.csv"}).status, 0);
  // The empty field after the e-mail is the pager address, which must be there to keep the options
  // in fifth place. Options are joined by a bar: delete = yes gives the first, hasdirectory = no
  // the second.
  const std::string mailbox_320 =
      "320 => 1320,Cy Dunn,cy@example.net,,delete=yes|hidefromdir=yes\n";
  expect_files(box, MAILBOX_300 + range_mailbox("310") + range_mailbox("311") + mailbox_320,
               LOGIN_300 + NO_RIGHTS_301);

  // Earlier SCOPED_TRACE labels stay in force to the end of the test, so a failure prints them
  // too; the one pushed last names the step.
  SCOPED_TRACE("an undo");
  // Only the upload is taken back; 310 and 311 came from the request before it and stay.
  ASSERT_EQ(box.run({"--undo"}).status, 0);
  expect_files(box, MAILBOX_300 + range_mailbox("310") + range_mailbox("311"),
               LOGIN_300 + NO_RIGHTS_301);

  SCOPED_TRACE("a remove");
  ASSERT_EQ(box.run({"--remove", "310-311"}).status, 0);
  expect_files(box, MAILBOX_300, LOGIN_300 + NO_RIGHTS_301);

  SCOPED_TRACE("a replace: a new secret reaches the login, the PIN stays");
  // The PIN holds because 300 has a vmsecret of its own, 1300. Without one the secret would serve
  // as PIN, as it does for 401 in the next test.
  write_file(box.tmp("renew.csv"), "extension,secret\n300,New-300\n");
  ASSERT_EQ(box.run({"--replace", "renew.csv"}).status, 0);
  expect_files(box, MAILBOX_300,
               "\n[300]\nsecret = New-300\nread = call\nwrite = originate\n" + NO_RIGHTS_301);
}

TEST_F(DerivedFilesEndToEnd, WhatCannotBeCarriedIsNamed) {
  sandbox box;
  fill(box);
  // 400 is there to be removed. 401 has no vmsecret, so its secret 4,01 becomes the PIN; 402 has
  // escaped semicolons, and 403 a comma in its name alone.
  write_file(box.etc("users_extension.conf"),
             "[400]\nhasvoicemail = yes\nhasmanager = yes\nread = all\n"
             "\n[401]\nhasvoicemail = yes\nsecret = 4,01\nfullname = Fox, Ann\n"
             "\n[402]\nhasvoicemail = yes\nvmsecret = 402\nemail = a\\;b@example.net\n"
             "hasmanager = yes\nsecret = s\\;402\nwrite = originate\n"
             "\n[403]\nhasvoicemail = yes\nsecret = s403\nvmsecret = 1403\nfullname = Smith, John\n");
  const run_result foreseen = box.run({"--check", "--remove", "400"});
  // The counts describe the configuration as it would be without 400: 401 to 403 go to PJSIP, 402
  // and 403 to voicemail, and only 402 to the manager. 401's name also has a comma, but goes
  // unmentioned as its mailbox is dropped.
  EXPECT_EQ(foreseen.out,
            "Would remove extension 400.\n1 extension would be removed.\n"
            "3 extensions would be carried to PJSIP.\n"
            "Extension NO.(401) is not carried to voicemail: its PIN holds a comma, which would "
            "end its mailbox field.\n"
            "Extension NO.(403) is carried to voicemail with its fullname's commas as blanks.\n"
            "2 extensions would be carried to voicemail.\n"
            "1 extension would be carried to the manager.\n");
  ASSERT_EQ(box.run({"--remove", "400"}).status, 0);
  // 403's comma becomes a blank beside the one already there, hence two blanks in the name. No
  // section sets hasdirectory, and both mailboxes are hidden.
  EXPECT_EQ(read_file(box.etc("users_voicemail.conf")),
            VOICEMAIL_HEADER +
                "\n; [401] is not carried: its PIN holds a comma, which would end its mailbox "
                "field\n402 => 402,,a\\;b@example.net,,hidefromdir=yes\n"
                "403 => 1403,Smith  John,,,hidefromdir=yes\n");
  // One right is enough for a login. The backslash must survive, or Asterisk would take the rest
  // of the secret for a comment.
  EXPECT_EQ(read_file(box.etc("users_manager.conf")),
            MANAGER_HEADER + "\n[402]\nsecret = s\\;402\nwrite = originate\n");
}

// A derived file Asterisk's group cannot read is named in the run log, as
// asterisk.conf's rungroup names that group.
TEST_F(DerivedFilesEndToEnd, AFileAsteriskCannotReadIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "another group needs root to be given";
  constexpr gid_t DAEMON = 1;  // "daemon" on every Debian system
  for (const bool daemons : {false, true}) {
    SCOPED_TRACE(daemons ? "the daemon group's" : "root's group");
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.etc("asterisk.conf"), "[options]\nrungroup = daemon\n");
    write_file(box.etc("users_voicemail.conf"), "");
    // Mode 0640 gives others nothing, so with root as owner the group alone decides whether
    // Asterisk can read the file.
    ASSERT_EQ(::chmod(box.etc("users_voicemail.conf").c_str(), 0640), 0);
    ASSERT_EQ(::chown(box.etc("users_voicemail.conf").c_str(), 0, daemons ? DAEMON : 0), 0);
    // The request succeeds in both cases; an unreadable file is only reported.
    ASSERT_EQ(box.run({"310", "1", "office", "pw310"}).status, 0);
    EXPECT_EQ(box.run_log(),
              std::string(daemons ? ""
                                  : "Asterisk cannot read /etc/asterisk/users_voicemail.conf: its "
                                    "group is root, not daemon, please check it.\n") +
                  "Other extensions have been added successfully!\n");
  }
}

// Killed at any moment, a request leaves each derived file whole: as it
// was, or as the configuration on disk gives it.
TEST_F(DerivedFilesEndToEnd, AKilledRequestLeavesEachFileOldOrNew) {
  sandbox box;
  fill(box);
  const char* const files[] = {"users_pjsip_wizard.conf", "users_voicemail.conf",
                               "users_manager.conf"};
  // The fixed seed repeats the same delays on each run, though where a kill lands still depends on
  // the machine's speed.
  std::mt19937 random(20261219);
  // Each trial takes ten fresh numbers, 500 to 509, then 510 to 519, so its request has something
  // to add whatever the earlier kills left.
  int number = 500;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::map<std::string, std::string> before;
    for (const char* file : files) before[file] = read_file(box.etc(file));
    run_options options;
    options.kill_after_us = std::uniform_int_distribution<long long>(0, 8000)(random);
    box.run({std::to_string(number), "10", "local", "pw"}, options);
    std::map<std::string, std::string> after;
    for (const char* file : files) after[file] = read_file(box.etc(file));
    // A request that adds nothing brings each file in step with the disk.
    box.run({"300", "1", "local", "pw"});
    for (const char* file : files) {
      const std::string in_step = read_file(box.etc(file));
      // Each file is judged by itself: a kill may leave one new and another old, but a mixture
      // within one file matches neither text.
      EXPECT_TRUE(after[file] == before[file] || after[file] == in_step) << file;
    }
    number += 10;
  }
  // Checked once, after the last unkilled request, so what a kill leaves behind may be cleared by
  // a later run. A users_extension.conf.bak would match too, but these requests only add.
  for (const auto& [name, state] : snapshot(box.etc())) {
    EXPECT_EQ(name.find(".conf."), std::string::npos) << "a leftover: " << name;
  }
}

}  // namespace
}  // namespace bulk_users::testing
