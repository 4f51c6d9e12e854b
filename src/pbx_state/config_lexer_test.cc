#include "pbx_state/config_lexer.h"

#include <gtest/gtest.h>

#include <optional>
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
       "a = 1 --;\nb = 2\n",
       {"blank hidden+", "blank hidden"}},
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

// A header as Asterisk reads it: the comment cut at the first unescaped
// ";", white space around trimmed, the name up to the first "]", 79
// characters of it.
TEST(HeaderName, IsTheNameAsteriskReads) {
  const std::string long_name(100, '7');
  const struct {
    std::string line;
    std::optional<std::string> name;
  } cases[] = {
      {"[803] ; desk", "803"},
      {"[805](base)", "805"},
      {"  [806]", "806"},
      {"[807]\t", "807"},
      {"[808]\r", "808"},
      {"[ 804 ]", " 804 "},
      {"[8\\;9]", "8;9"},  // "\;" is a literal ";", as on every line
      {"[" + long_name + "]", long_name.substr(0, 79)},
      {";[809]", std::nullopt},
      {"[810", std::nullopt},
      {"[81;0]", std::nullopt},
      {"x = [811]", std::nullopt},
      {std::string("[81\0"
                   "2]",
                   6),
       std::nullopt},
  };
  for (const auto& c : cases) {
    const lexed_line read = lexed_alone(c.line);
    const std::optional<std::string_view> name = header_name(read.text);
    EXPECT_EQ(name ? std::optional<std::string>(*name) : std::nullopt, c.name) << c.line;
  }
}

// A line read alone, as the reader reads it in a file.
TEST(LexedAlone, ReadsKeyAndValueAsAsteriskDoes) {
  const struct {
    const char* line;
    bool setting;
    const char* key;
    const char* value;
  } cases[] = {
      {"secret = a ; a note", true, "secret", "a"}, {"  Secret=>x\\;y\r", true, "Secret", "x;y"},
      {"; secret = hidden", false, "", ""},         {"[301]", false, "", ""},
      {"#include other.conf", false, "", ""},       {"no equals sign", false, "", ""},
  };
  for (const auto& c : cases) {
    const lexed_line read = lexed_alone(c.line);
    EXPECT_EQ(read.kind == line_kind::setting, c.setting) << c.line;
    EXPECT_EQ(read.key, c.key) << c.line;
    EXPECT_EQ(read.value, c.value) << c.line;
  }
}

}  // namespace
}  // namespace bulk_users
