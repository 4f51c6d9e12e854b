/*
 * Checks load_settings_template against files on disk: which line a key ends up with, and which
 * return value and log text follow when the file is missing or cannot be read. Most tests write a
 * file into a temporary directory, load it into a fresh template and read single keys back. The
 * last one loads the sample settings and an empty file and compares the two key by key.
 */
#include "pbx_state/settings_template.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "common/constants.h"
#include "test_support.h"

namespace bulk_users {
namespace {

using testing::temp_dir;
using testing::write_file;

// `file` is the whole content loaded, and only the line stored under `key` is compared with
// `stored`; `name` labels a failure.
struct settings_case {
  const char* name;
  std::string file;
  setting_key key;
  std::string stored;
};

TEST(LoadSettingsTemplate, StoresOneLinePerKey) {
  // The 300 count the line feed: 6 for "nat = ", 293 for the filler and 1 for the end.
  const std::string long_nat = "nat = " + std::string(293, 'y') + "\n";  // 300 characters
  const settings_case cases[] = {
      {"empty file: defaults", "", setting_key::type, "type = peer\n"},
      {"empty file: transfer stays empty", "", setting_key::transfer, ""},
      {"empty file: vmsecret from its setting", "", setting_key::vmsecret,
       "vmsecret = " + std::string(DEFAULT_VMSECRET) + "\n"},
      {"a vmsecret line replaces the default", "vmsecret=1234\n", setting_key::vmsecret,
       "vmsecret=1234\n"},
      {"a comment is dropped with the white space before it", "type = friend \t;-- was peer\n",
       setting_key::type, "type = friend\n"},
      {"a closing block comment is dropped", "type--;\r\n", setting_key::type, "type--\n"},
      {"an escaped semicolon is no comment", "allow = a\\;b ; note\n", setting_key::allow,
       "allow = a\\;b\n"},
      {"a line without a comment is kept byte for byte", "nat = no  \t\n", setting_key::nat,
       "nat = no  \t\n"},
      {"CR LF becomes LF", "host = fixed\r\nnat = no\r\n", setting_key::nat, "nat = no\n"},
      {"a last line without LF gets one", "dtmfmode = info", setting_key::dtmfmode,
       "dtmfmode = info\n"},
      {"the later line wins", "nat = no\nnat = never\n", setting_key::nat, "nat = never\n"},
      {"key case is ignored, the line kept", "TYPE=friend\n", setting_key::type, "TYPE=friend\n"},
      {"only the key's length is compared", "hostname = pbx\n", setting_key::host,
       "hostname = pbx\n"},
      {"allowguest sets allow", "allowguest = no\n", setting_key::allow, "allowguest = no\n"},
      {"transport is not transfer", "transport = tcp\n", setting_key::transfer, ""},
      {"a leading blank sets nothing", " type = friend\n", setting_key::type, "type = peer\n"},
      {"a commented line sets nothing", ";type = friend\n", setting_key::type, "type = peer\n"},
      {"a 300-character line is stored whole", long_nat, setting_key::nat, long_nat},
  };
  // Each row gets its own directory and template, so nothing carries over from the row before. The
  // log must stay empty, since falling back to a default is not reported.
  for (const auto& c : cases) {
    temp_dir dir;
    write_file(dir / "users_general.ini", c.file);
    settings_template tpl;
    std::ostringstream log;
    ASSERT_EQ(load_settings_template(dir / "users_general.ini", tpl, log), 0) << c.name;
    EXPECT_EQ(tpl.line(c.key), c.stored) << c.name;
    EXPECT_EQ(log.str(), "") << c.name;
  }
}

// A long comment is one line: its rest never sets a key.
TEST(LoadSettingsTemplate, TheRestOfALongLineIsNoLineOfItsOwn) {
  temp_dir dir;
  // The comment line starts with ";" and shrinks to a bare line feed, which matches no key. In the
  // last line "allow" begins after 254 characters (6 + 248), so a reader that split the line there
  // would take it for a key of its own.
  write_file(dir / "users_general.ini", "hasmanager = no\n; note: " + std::string(300, 'x') +
                                            "hasmanager = yes\n" +
                                            "nat = " + std::string(248, 'y') + "allow = g722\n");
  settings_template tpl;
  std::ostringstream log;
  ASSERT_EQ(load_settings_template(dir / "users_general.ini", tpl, log), 0);
  EXPECT_EQ(tpl.line(setting_key::hasmanager), "hasmanager = no\n");
  EXPECT_EQ(tpl.line(setting_key::allow), "allow = alaw,ulaw,g729\n");
}

TEST(LoadSettingsTemplate, MissingFileIsReportedInTheRunLog) {
  temp_dir dir;
  settings_template tpl;
  std::ostringstream log;
  // A missing file has its own message, which does not name the path. The load returns before the
  // defaults are filled in, so after -1 the template holds no usable settings.
  EXPECT_EQ(load_settings_template(dir / "users_general.ini", tpl, log), -1);
  EXPECT_EQ(log.str(), "File: USER_CONFIG_GENERAL_FILE is not open ,fail,Exit.\n");
}

// A file that is there but cannot be read whole stops the request: a
// FIFO (without waiting for a writer), a directory, one over 1 MiB.
TEST(LoadSettingsTemplate, AFileThatCannotBeReadIsNoStandInForTheSites) {
  temp_dir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "directory").c_str(), 0700), 0);
  // The first line takes 16 bytes, so the file is 16 bytes over the limit of 1048576. Its size
  // alone refuses it, before the valid hasmanager line is read.
  write_file(dir / "large", "hasmanager = no\n" + std::string(1 << 20, '#'));
  for (const char* name : {"fifo", "directory", "large"}) {
    SCOPED_TRACE(name);
    settings_template tpl;
    std::ostringstream log;
    EXPECT_EQ(load_settings_template(dir / name, tpl, log), -1);
    EXPECT_EQ(log.str(), "Cannot read " + (dir / name) + ", please check it.\n");
  }
}

// The shipped sample names every key at its built-in line but one: it sets
// hasmanager = no, since the built-in yes gives every extension a manager
// login with every right.
// The sample is the built-in lines but for a manager login that is off and
// the NAT setting Asterisk still takes (the built-in default stays yes).
TEST(LoadSettingsTemplate, TheSampleFileGivesTheBuiltInLinesButASafeManagerLine) {
  temp_dir dir;
  // An empty file loads with success and sets no key, so fill_defaults supplies each line; that is
  // how the test gets at the built-in table, which is private to its source file.
  write_file(dir / "empty.ini", "");
  settings_template sample;
  settings_template built_in;
  std::ostringstream log;
  ASSERT_EQ(load_settings_template(BULK_USERS_SAMPLE_SETTINGS, sample, log), 0);
  ASSERT_EQ(load_settings_template(dir / "empty.ini", built_in, log), 0);
  // The enumerators run from 0 to 20 without a gap, so each index casts to a key. The two keys
  // that are meant to differ are skipped here and checked by value below.
  for (int k = 0; k < SETTING_KEYS; ++k) {
    const auto key = static_cast<setting_key>(k);
    if (key == setting_key::hasmanager || key == setting_key::nat) continue;
    EXPECT_EQ(sample.line(key), built_in.line(key)) << "key " << k;
  }
  EXPECT_EQ(sample.line(setting_key::hasmanager), "hasmanager = no\n");
  EXPECT_EQ(built_in.line(setting_key::hasmanager), "hasmanager = yes\n");
  EXPECT_EQ(sample.line(setting_key::nat), "nat = force_rport,comedia\n");
  EXPECT_EQ(built_in.line(setting_key::nat), "nat = yes\n");
  EXPECT_EQ(log.str(), "");
}

}  // namespace
}  // namespace bulk_users
