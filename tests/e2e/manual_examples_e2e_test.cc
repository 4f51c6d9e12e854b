// The manual's examples, run as a person would type them, each block in a
// sandbox of its own; only the ones that need Asterisk itself are left out.
#include "e2e/e2e_case.h"

namespace bulk_users::testing {
namespace {

class ManualExamplesEndToEnd : public end_to_end {};

// The command lines of each ".nf" block of EXAMPLES, roff's escapes undone.
std::vector<std::string> example_blocks() {
  // The blocks are cut from the manual page itself, so an edit to an example there changes what is
  // run here.
  const std::string manual = read_file(BULK_USERS_MAN_PAGE);
  std::size_t at = manual.find(".SH EXAMPLES");
  // Starting at + 1 steps past the ".SH" of EXAMPLES itself and finds the next heading. If
  // EXAMPLES is the last section, end is npos, and the loop still stops, because the npos of a
  // failed search is not less than it.
  const std::size_t end = manual.find(".SH", at + 1);
  std::vector<std::string> blocks;
  while ((at = manual.find("\n.nf\n", at)) < end) {
    const std::size_t fi = manual.find("\n.fi\n", at);
    // "\n.nf\n" is 5 characters long, so the block begins right after it and ends before the
    // newline that leads ".fi".
    std::string block = manual.substr(at + 5, fi - at - 5);
    // Each pass drops one backslash and keeps its dash, so "\-\-check" ends as "--check", which a
    // shell can run.
    for (std::size_t dash; (dash = block.find("\\-")) != std::string::npos;) block.erase(dash, 1);
    blocks.push_back(block);
    at = fi;
  }
  return blocks;
}

TEST_F(ManualExamplesEndToEnd, RunAsTheyStand) {
  const std::vector<std::string> blocks = example_blocks();
  ASSERT_EQ(blocks.size(), 9u);
  const std::string config = generated_section("1000", "local", "pw1000");
  for (const std::string& block : blocks) {
    SCOPED_TRACE(block);
    if (block.rfind("asterisk ", 0) == 0) continue;  // needs a running Asterisk
    sandbox box;
    write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
    write_file(box.etc("users_extension.conf"), config);
    write_file(box.tmp("users.csv"), upload_line("301"));
    run_options shell;
    shell.shell = true;
    // The examples give the derived files Asterisk's group.
    shell.group_file = box.lib("group");
    write_file(*shell.group_file, read_file("/etc/group") + "asterisk:x:4242:\n");
    const run_result result = box.run({block}, shell);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    if (block.find("--check users.csv && bulk_users users.csv") != std::string::npos) {
      EXPECT_EQ(result.out, "Would add extension 301.\n1 extension would be added.\ntmp0=\n");
      EXPECT_EQ(box.config(), config + upload_section("301"));
    } else if (block.find("--replace secret.csv") != std::string::npos) {
      EXPECT_EQ(result.out,
                "Would replace extension 1000.\nWould change secret of extension 1000.\n"
                "1 extension would be replaced.\n0 extensions would be added.\n"
                "Line   1: first char is # or ;\ntmp0=\n");
      std::string changed = config;
      changed.replace(changed.find("secret = pw1000"), 15, "secret = New-Secret-1000");
      EXPECT_EQ(box.config(), changed);
    } else if (block == "bulk_users 1001 10 local") {
      std::string sections;
      for (int n = 1001; n <= 1010; ++n) {
        sections += generated_section(std::to_string(n), "local", "{PASSWORD}");
      }
      EXPECT_TRUE(matches_with_passwords(config + sections, box.config()));
    } else if (block.find("--undo") != std::string::npos) {
      std::string sections;
      for (int n = 1001; n <= 1010; ++n) {
        sections += generated_section(std::to_string(n), "local", "{PASSWORD}");
      }
      EXPECT_TRUE(matches_with_passwords(config + sections, box.config())) << box.config();
      EXPECT_EQ(box.run_log(), "Other extensions have been added successfully!\n");
    } else if (block.find("--remove") != std::string::npos) {
      // The range's absent numbers in one line.
      const std::string not_configured = "10 numbers of 1001-1010 are not configured.\n";
      EXPECT_EQ(result.out, not_configured +
                                "Would remove extension 1000.\n"
                                "1 extension would be removed.\n");
      EXPECT_EQ(box.run_log(), not_configured + "1 extension has been removed.\n");
      EXPECT_EQ(box.config(), "");
      EXPECT_EQ(read_file(box.etc("users_extension.conf.bak")), config);
    } else if (block.find("users_voicemail.conf") != std::string::npos) {
      EXPECT_EQ(result.out,
                "; users_voicemail.conf written by bulk_users 1.0.0 from "
                "/etc/asterisk/users_extension.conf.\n"
                "; It holds every mailbox's PIN: keep it where only root and Asterisk can read "
                "it.\n"
                "; Include it in voicemail.conf's users' context ([default]): #include "
                "users_voicemail.conf\n"
                "1000 => 1234,1000,\n1001 => 1234,1001,\n1002 => 1234,1002,\n");
    } else if (block.find("grep '^1001,'") != std::string::npos) {
      EXPECT_EQ(result.out, "") << "no extension 1001 in this PBX";
    } else {
      // The backup and restore: the PBX is the one the backup came from, so
      // the restore adds nothing and the copy in /tmp is gone.
      for (const auto& [name, state] : snapshot(box.tmp())) {
        EXPECT_EQ(name.rfind("extensions", 0), std::string::npos) << name;
      }
      EXPECT_EQ(box.config(), config);
      EXPECT_EQ(result.out, "Line   1: first char is # or ;\ntmp0=1\n");  // pickupgroup
      EXPECT_EQ(box.run_log(),
                "Line   2:Extension NO.(1000) is already existed, please check it.\n"
                "No extensions have been added, please check it.\n");
    }
  }
  // The password example on a PBX that has the extension.
  sandbox box;
  write_file(box.etc("users_general.ini"), SAMPLE_GENERAL_SETTINGS);
  write_file(box.etc("users_extension.conf"), generated_section("1001", "local", "Xy7pQ2"));
  run_options shell;
  shell.shell = true;
  EXPECT_EQ(box.run({blocks[6]}, shell).out, "Xy7pQ2\n");
}

}  // namespace
}  // namespace bulk_users::testing
