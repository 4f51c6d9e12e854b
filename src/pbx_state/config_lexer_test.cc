#include "pbx_state/config_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bulk_users {
namespace {

// Each line as "kind live text", with "key=value" for a setting and "+"
// where a block comment's marker stands on it.
std::vector<std::string> lexed(std::string_view text) {
  static const char* const KINDS[] = {"blank", "header", "setting", "directive", "other"};
  std::vector<std::string> lines;
  config_lexer lexer(text);
  for (lexed_line line; lexer.next(line);) {
    std::string shown = KINDS[static_cast<int>(line.kind)];
    shown += line.live ? " live" : " hidden";
    if (line.has_markers) shown += "+";
    if (line.kind == line_kind::setting) {
      shown += " " + line.key + "=" + line.value;
    } else if (!line.text.empty()) {
      shown += " " + line.text;
    }
    lines.push_back(shown);
  }
  return lines;
}

// Rows in the order they were found, each headed by what went wrong before.
TEST(ConfigLexer, ReadsEachLineAsAsteriskDoes) {
  const struct {
    const char* what_went_wrong;
    std::string text;
    std::vector<std::string> lines;
  } rows[] = {
      {"a key inside a block comment was taken for the section's key, and a replace "
       "rewrote it there",
       "[2001]\n;--\nsecret = old-commented\n--;\nsecret = real-old-secret\n",
       {"header live [2001]", "blank live+", "blank hidden+", "blank live+",
        "setting live secret=real-old-secret"}},
      {"the setting after a block comment's close on its line was not masked",
       ";-- a note\nend --; secret = s3cret-live\n",
       {"blank live+", "setting live+ secret=s3cret-live"}},
      {"#includee was read as an include of e",
       "#includee\n#include\"x\"\n#include users.conf\n#TRYINCLUDE <x>\n",
       {"directive live #includee", "directive live #include\"x\"",
        "directive live #include users.conf", "directive live #TRYINCLUDE <x>"}},
      {"a comment's \\; and a value's blanks",
       "[1] ; desk\n  key => a\\;b ; note\n\tx = \r\n",
       {"header live [1]", "setting live key=a;b", "setting live x="}},
      {"a stray close hides the rest of the file",
       "a = 1 --;\nb = 2\n", {"blank hidden+", "blank hidden"}},
      {"a NUL ends the line's text", std::string("a = 1\0; b\n", 10), {"setting live a=1"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what_went_wrong);
    EXPECT_EQ(lexed(r.text), r.lines);
  }
  EXPECT_EQ(directive_word("#includee"), "includee");
  EXPECT_EQ(directive_word("#include\"x\""), "include\"x\"");
  EXPECT_EQ(directive_word("#include\tusers.conf"), "include");
}

}  // namespace
}  // namespace bulk_users
