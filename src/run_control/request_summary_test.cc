/*
 * Compares append_json_string with the exact JSON expected for a table of inputs, from quotes and
 * control bytes to valid and broken UTF-8.
 */
#include "run_control/request_summary.h"

#include <gtest/gtest.h>

namespace bulk_users {
namespace {

TEST(JsonString, EscapesControlsAndKeepsOnlyUtf8) {
  // The control bytes are given with their length, 6, because the last one is a NUL that would
  // otherwise be lost.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a \"b\" \\ c", R"("a \"b\" \\ c")"},
      {std::string("\n\t\r\x01\x7f\0", 6), R"("\n\t\r\u0001\u007f\u0000")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x9e",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x9e\""},
      {"caf\xe9", R"("caf\ufffd")"},                          // Latin-1
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong "/"
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
      {"\xe2\x82", R"("\ufffd\ufffd")"},                      // cut short
  };
  for (const auto& [text, json] : cases) {
    std::string out;
    append_json_string(text, out);
    EXPECT_EQ(out, json);
  }
}

}  // namespace
}  // namespace bulk_users
