/*
 * Runs run_group_setting over short asterisk.conf texts and compares the name it returns, where an
 * empty name means that no group is set.
 */
#include "pbx_state/secret_file_rights.h"

#include <gtest/gtest.h>

namespace bulk_users {
namespace {

TEST(RunGroupSetting, IsReadFromOptionsAsAsteriskReadsIt) {
  const struct {
    const char* text;
    const char* group;
  } cases[] = {
      {"[options]\nrungroup = asterisk\n", "asterisk"},
      {"[options]\n  rungroup=voip ; the PBX's group\r\n", "voip"},
      {"[options]\nrungroup => voip\n", "voip"},
      {"[options]\n;rungroup = voip\n", ""},
      {"[directories](!)\nrungroup = voip\n[options]\nrunuser = asterisk\n", ""},
      {"[options]\nrungroup = a\nrungroup = b\n", "b"},
      {"[options]\nrungroup = voip\n[compat]\nrungroup = other\n", "voip"},
      {"[options]\n;--\nrungroup = hidden\n--;\n", ""},
      {"", ""},
  };
  // The text is passed in directly, so no asterisk.conf is needed on disk; a failure prints the
  // text that caused it.
  for (const auto& c : cases) {
    EXPECT_EQ(run_group_setting(c.text, "/nonexistent"), c.group) << c.text;
  }
}

}  // namespace
}  // namespace bulk_users
