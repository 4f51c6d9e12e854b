/*
 * Checks is_plain_upload_name against a table of names: lengths 236 and 237 lie on either side of
 * the limit, and "..csv" and "a..b" show that dots alone do not refuse a name.
 */
#include "extension_sources/upload_import.h"

#include <gtest/gtest.h>

namespace bulk_users {
namespace {

TEST(IsPlainUploadName, AcceptsOnlyNamesInsideTheUploadDirectory) {
  const std::pair<std::string, bool> cases[] = {
      {"users.csv", true},
      {"..csv", true},
      {"a..b", true},
      {std::string(236, 'n'), true},
      {"", false},
      {".", false},
      {"..", false},
      {"../x", false},
      {"a/b", false},
      {"/etc/x", false},
      {std::string(237, 'n'), false},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(is_plain_upload_name(name), plain) << name;
}

}  // namespace
}  // namespace bulk_users
