// Every mode has its check: --check before it prints every line the
// request then logs, the derived file's included, with what it would do in
// place of the report, and changes nothing. Every mode has its usage line.
#include <gtest/gtest.h>

#include "e2e/e2e_case.h"
#include "e2e/sections.h"

namespace bulk_users::testing {
namespace {

class ModeCheckEndToEnd : public end_to_end {};

// fill() gives 299 a full name and no secret, so this line is expected wherever a request gets as
// far as the derived file. 299 is left out of the counts: with 200 and 201 beside it, 2 extensions
// are carried, not 3.
const char* const NOT_CARRIED = "Extension NO.(299) is not carried to PJSIP: it has no secret.\n";

// One request with its two expected texts: the check counts what would happen where the log has a
// report of what did. A row that leaves status out expects 0, from the check and from the request
// alike.
struct mode_case {
  std::vector<std::string> words;
  std::string check_out;  ///< what --check before the words prints
  std::string log;        ///< what the request then logs
  int status = 0;         ///< of both
};

// Sets up a PBX whose users.conf turns SIP on and includes the generated file, with two extensions
// that have a secret, one that has none, and an empty derived file. The expected counts follow
// from these sections, so one more section here changes them: adding 300 gives 3 carried, removing
// 201 gives 1.
void fill(sandbox& box) {
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users.conf"), "[general]\nhassip = yes\n#include users_extension.conf\n");
  write_file(box.etc("users_extension.conf"), generated_section("200", "local", "pw1234") +
                                                  generated_section("201", "local", "pw1234") +
                                                  "\n[299]\nfullname = No Secret\n");
  write_file(box.etc("users_pjsip_wizard.conf"), "");
  // Has the number of a configured section with another secret, so that --replace finds something
  // to rewrite and nothing to add.
  write_file(box.tmp("users.csv"), upload_line("201", "Other1234"));
}

// Each row runs its words twice in one sandbox, first behind --check and then bare. The order
// matters: the request must start from the files the check read, or the two texts would describe
// different PBXs.
TEST_F(ModeCheckEndToEnd, ACheckPrintsTheLinesOfTheRequestItForesees) {
  // Removing 201 and 202 cuts 201 alone, as 202 is not configured, and still ends with status 0.
  // Adding 200 again changes no extension and ends with 255.
  const std::vector<mode_case> cases = {
      {{"300", "1", "local", "pw1234"},
       std::string("Would add extension 300.\n1 extension would be added.\n") + NOT_CARRIED +
           "3 extensions would be carried to PJSIP.\n",
       std::string(NOT_CARRIED) + "Other extensions have been added successfully!\n"},
      {{"200", "1", "local", "pw1234"},
       "Extension NO.(200) is already existed, please check it.\n0 extensions would be added.\n" +
           std::string(NOT_CARRIED) + "2 extensions would be carried to PJSIP.\n",
       "Extension NO.(200) is already existed, please check it.\n" + std::string(NOT_CARRIED) +
           "No extensions have been added, please check it.\n",
       255},
      {{"--remove", "201", "202"},
       "Extension NO.(202) is not configured, please check it.\nWould remove extension 201.\n"
       "1 extension would be removed.\n" +
           std::string(NOT_CARRIED) + "1 extension would be carried to PJSIP.\n",
       "Extension NO.(202) is not configured, please check it.\n" + std::string(NOT_CARRIED) +
           "1 extension has been removed.\n"},
      {{"--replace", "users.csv"},
       "Would replace extension 201.\n"
       "Would change transfer,mailbox,type,hasdirectory,call-limit,host,context,fullname,secret,"
       "hasvoicemail,vmsecret,delete,hassip,hasiax,hasmanager,nat,dtmfmode,hasagent,callwaiting,"
       "transport,encryption,disallow,allow of extension 201.\n1 extension would be replaced.\n"
       "0 extensions would be added.\n" +
           std::string(NOT_CARRIED) + "1 extension would be carried to PJSIP.\n",
       std::string(NOT_CARRIED) + "1 extension has been replaced.\n"},
      // Nothing to undo: the derived file is still brought in step.
      {{"--undo"},
       std::string(NOT_CARRIED) + "2 extensions would be carried to PJSIP.\n"
                                  "There is no request to undo.\n",
       std::string(NOT_CARRIED) + "There is no request to undo.\n", 255},
  };
  for (const mode_case& c : cases) {
    std::string name;
    for (const auto& word : c.words) name += word + " ";
    SCOPED_TRACE(name);
    // A new sandbox for each row keeps one row's additions and removals out of the next row's
    // counts.
    sandbox box;
    fill(box);
    const std::string config = box.config();
    std::vector<std::string> check = {"--check"};
    check.insert(check.end(), c.words.begin(), c.words.end());
    const run_result foreseen = box.run(check);
    EXPECT_EQ(foreseen.out, c.check_out);
    EXPECT_EQ(foreseen.status, c.status);
    // The configuration is compared with the copy taken before the check, the derived file with
    // the empty text fill() gave it. A check that wrote the derived file in order to count what it
    // carries would fail here.
    EXPECT_EQ(box.config(), config);
    EXPECT_EQ(read_file(box.etc("users_pjsip_wizard.conf")), "");
    const run_result done = box.run(c.words);
    EXPECT_EQ(box.run_log(), c.log);
    EXPECT_EQ(done.status, c.status);
  }
}

// An undo's check names what the journal says the request added.
TEST_F(ModeCheckEndToEnd, AnUndosCheckNamesTheSectionsItWouldCut) {
  sandbox box;
  fill(box);
  // Gives the undo something to cut: START 300 and COUNT 2 add 300 and 301. Without them the
  // answer would be that there is no request to undo, so a failure here ends the test.
  ASSERT_EQ(box.run({"300", "2", "local", "pw1234"}).status, 0);
  const std::string config = box.config();
  const run_result foreseen = box.run({"--check", "--undo"});
  EXPECT_EQ(foreseen.out,
            "Would remove extension 300.\nWould remove extension 301.\n"
            "2 extensions would be removed.\n" +
                std::string(NOT_CARRIED) + "2 extensions would be carried to PJSIP.\n");
  EXPECT_EQ(foreseen.status, 0);
  EXPECT_EQ(box.config(), config);
  // The undo can succeed only if the check before it left the record of the last request unspent.
  EXPECT_EQ(box.run({"--undo"}).status, 0);
  EXPECT_EQ(box.run_log(), std::string(NOT_CARRIED) + "2 extensions have been removed.\n");
}

// A derived file a killed request left behind the configuration is brought
// in step by the next request that takes the lock, though it adds nothing.
TEST_F(ModeCheckEndToEnd, ARequestThatAddsNothingBringsAStaleDerivedFileInStep) {
  sandbox box;
  fill(box);
  ASSERT_EQ(box.run({"300", "1", "local", "pw1234"}).status, 0);
  const std::string in_step = read_file(box.etc("users_pjsip_wizard.conf"));
  write_file(box.etc("users_pjsip_wizard.conf"), "; as a kill after the last append left it\n");
  // 300 is configured by now, so the same words add nothing and end with 255. Bringing the derived
  // file in step must not hang on the request's success.
  EXPECT_EQ(box.run({"300", "1", "local", "pw1234"}).status, 255);
  EXPECT_EQ(read_file(box.etc("users_pjsip_wizard.conf")), in_step);
  EXPECT_EQ(box.run({"--export-pjsip"}).out, in_step);
}

// A derived file whose name cannot be looked up (here a link to itself) is
// named, in the check and in the request, whose change stands.
TEST_F(ModeCheckEndToEnd, ADerivedFileThatCannotBeLookedUpIsNamed) {
  sandbox box;
  fill(box);
  ::unlink(box.etc("users_pjsip_wizard.conf").c_str());
  // symlink() does not replace an existing name, hence the unlink before it. Following a link that
  // names itself fails with ELOOP for root too, which permission bits would not ensure.
  ASSERT_EQ(::symlink("users_pjsip_wizard.conf", box.etc("users_pjsip_wizard.conf").c_str()), 0);
  // Takes the place of the count of carried extensions in the check, and of the closing report in
  // the log.
  const std::string cannot =
      std::string(NOT_CARRIED) +
      "Cannot write /etc/asterisk/users_pjsip_wizard.conf, please check it.\n";
  const run_result foreseen = box.run({"--check", "300", "1", "local", "pw1234"});
  EXPECT_EQ(foreseen.out, "Would add extension 300.\n1 extension would be added.\n" + cannot);
  EXPECT_EQ(foreseen.status, 255);
  // The status is 255 although 300 is added, so here it does not mean that the configuration is
  // unchanged. The search for [300] below holds the request to that.
  EXPECT_EQ(box.run({"300", "1", "local", "pw1234"}).status, 255);
  EXPECT_EQ(box.run_log(), cannot);
  EXPECT_NE(box.config().find("[300]"), std::string::npos);
}

// Each row breaks the form of an option, by a word too few, too many or out of place. The usage
// line goes to standard output, the status is 255 and the configuration stays as it was.
TEST_F(ModeCheckEndToEnd, EveryOptionHasItsUsageLine) {
  // Behind --check the answer is that of the mode being checked: --check --remove gets the usage
  // line of --remove. A second --check is not a request, so it gets the line of --check itself.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--remove"}, "Usage: bulk_users --remove NUMBER...\n"},
      {{"--replace"}, "Usage: bulk_users --replace UPLOAD-NAME\n"},
      {{"--replace", "a.csv", "b.csv"}, "Usage: bulk_users --replace UPLOAD-NAME\n"},
      {{"--undo", "now"}, "Usage: bulk_users --undo\n"},
      {{"--export", "all"}, "Usage: bulk_users --export\n"},
      {{"--export-pjsip", "all"}, "Usage: bulk_users --export-pjsip\n"},
      {{"--check"}, "Usage: bulk_users --check WORDS...\n"},
      {{"--check", "--check", "1"}, "Usage: bulk_users --check WORDS...\n"},
      // --summary comes first: its own usage line shows the order.
      {{"--check", "--summary", "3300", "1", "office"},
       "Usage: bulk_users --summary [--check] WORDS...\n"},
      {{"--encoding"}, "Usage: bulk_users --encoding NAME [--replace] UPLOAD-NAME\n"},
      {{"--check", "--remove"}, "Usage: bulk_users --remove NUMBER...\n"},
      {{"--check", "--undo", "now"}, "Usage: bulk_users --undo\n"},
  };
  for (const auto& [words, usage] : cases) {
    // Some rows have a single word, so the second is named only where there is one.
    SCOPED_TRACE(words[0] + (words.size() > 1 ? " " + words[1] : ""));
    sandbox box;
    fill(box);
    const std::string config = box.config();
    const run_result result = box.run(words);
    EXPECT_EQ(result.out, usage);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(box.config(), config);
  }
}

}  // namespace
}  // namespace bulk_users::testing
