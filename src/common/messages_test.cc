#include "common/messages.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "test_support.h"

namespace bulk_users {
namespace {

// The manual's text as a reader sees it: font changes gone, roff's escapes
// for "-", "\", '"' and "'" undone.
std::string as_read(std::string text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\f") == 0 && i + 2 < text.size()) {
      i += 2;
    } else if (text.compare(i, 2, "\\:") == 0) {
      ++i;  // a place the line may break, of no width
    } else if (text.compare(i, 2, "\\-") == 0 || text.compare(i, 2, "\\e") == 0) {
      plain += text[i + 1] == '-' ? '-' : '\\';
      ++i;
    } else if (text.compare(i, 4, "\\(dq") == 0 || text.compare(i, 4, "\\(aq") == 0) {
      plain += text[i + 2] == 'd' ? '"' : '\'';
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// The words of a macro line: quoted (where "" is one quote) or not.
std::vector<std::string> macro_words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      for (++i; i < line.size(); ++i) {
        if (line[i] != '"') {
          word += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          word += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    } else {
      while (i < line.size() && line[i] != ' ') word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

// The manual's text as a reader sees it: the font macros' words joined as
// roff joins them (".B" and ".I" with blanks, ".BI" and the others of its
// kind without), every other macro a break, the lines filled into one.
std::string rendered(std::string_view roff) {
  std::string text;
  for (std::size_t at = 0; at < roff.size();) {
    const std::size_t end = std::min(roff.find('\n', at), roff.size());
    const std::string_view line = roff.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] != '.') {
      text.append(line).append(" ");
      continue;
    }
    const std::size_t blank = std::min(line.find(' '), line.size());
    const std::string_view macro = line.substr(1, blank - 1);
    const std::vector<std::string> words = macro_words(line.substr(blank));
    const bool joined = macro.size() == 2 &&
                        std::string_view("BIR").find(macro[0]) != std::string_view::npos &&
                        std::string_view("BIR").find(macro[1]) != std::string_view::npos;
    if (macro != "B" && macro != "I" && !joined) {
      text += "\n";
      continue;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
      text.append(i == 0 || joined ? "" : " ").append(words[i]);
    }
    text += ' ';
  }
  return text;
}

// Runs of blanks and line ends as one space: the manual fills its lines.
std::string collapsed(std::string_view text) {
  std::string one;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank && (one.empty() || one.back() == ' ')) continue;
    one += blank ? ' ' : c;
  }
  while (!one.empty() && one.back() == ' ') one.pop_back();
  return one;
}

// A message's text between its places for values.
std::vector<std::string_view> words_between_places(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{')) {
    words.push_back(text.substr(0, open));
    text.remove_prefix(text.find('}', open) + 1);
  }
  words.push_back(text);
  return words;
}

// True where `manual` holds, from `at`, a value and then the words in
// order with a value between each two. A value is what the manual puts in
// the place: a name such as N or inputfile, or one such as 500; some
// characters, but no more than a short phrase.
bool shows_from(std::string_view manual, std::size_t at, std::span<const std::string_view> words) {
  if (words.empty()) return true;
  if (words.size() == 1 && words[0].empty()) return at < manual.size() && manual[at] != ' ';
  constexpr std::size_t LONGEST_VALUE = 40;
  for (std::size_t from = at + 1; from <= at + LONGEST_VALUE && from < manual.size(); ++from) {
    if (manual.compare(from, words[0].size(), words[0]) == 0 &&
        shows_from(manual, from + words[0].size(), words.subspan(1))) {
      return true;
    }
  }
  return false;
}

// True where the manual shows the message whole, its places filled.
bool shows(std::string_view manual, std::string_view message) {
  const std::string text = collapsed(message);
  const std::vector<std::string_view> words = words_between_places(text);
  // A message that begins with a value is found by the words after it.
  const std::size_t first = words[0].empty() && words.size() > 1 ? 1 : 0;
  const std::span<const std::string_view> rest(words.data() + first + 1, words.size() - first - 1);
  for (std::size_t at = manual.find(words[first]); at != std::string_view::npos;
       at = manual.find(words[first], at + 1)) {
    if (first == 1 && (at == 0 || manual[at - 1] == ' ')) continue;
    if (shows_from(manual, at + words[first].size(), rest)) return true;
  }
  return false;
}

TEST(Messages, TheManualsDiagnosticsShowEveryOneWhole) {
  const std::string manual = testing::read_file(BULK_USERS_MAN_PAGE);
  const std::size_t start = manual.find(".SH DIAGNOSTICS");
  ASSERT_NE(start, std::string::npos);
  const std::string diagnostics =
      collapsed(as_read(rendered(manual.substr(start, manual.find(".SH", start + 1) - start))));
  for (const std::string_view message : ALL_MESSAGES) {
    EXPECT_TRUE(shows(diagnostics, message)) << "not in DIAGNOSTICS: \"" << message << "\"";
  }
}

// A message told apart from others like it: a text the manual does not
// show, or shows only in part, is not found.
TEST(Messages, AMessageIsFoundOnlyWhole) {
  const std::string manual = "A Line N:Extension NO.(X) is already existed, please check it. B";
  EXPECT_TRUE(shows(manual, "Line {:3}:Extension NO.({}) is already existed, please check it.\n"));
  EXPECT_TRUE(shows(manual, "Extension NO.({}) is already existed, please check it.\n"));
  EXPECT_TRUE(shows(manual, "{} is already existed, please check it.\n"));
  EXPECT_FALSE(shows(manual, "Extension NO.({}) is not configured, please check it.\n"));
  EXPECT_FALSE(shows(manual, "Line {:3}:Extension NO.() is already existed, please check it.\n"));
  EXPECT_FALSE(shows(manual, "Extension NO.({}) is already existed, please check it!\n"));
}

TEST(Messages, TheManualShowsEveryLineOfTheUsageTexts) {
  const std::string manual = collapsed(as_read(testing::read_file(BULK_USERS_MAN_PAGE)));
  for (const std::string_view text : ALL_USAGE_TEXTS) {
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string_view line = text.substr(at, end - at);
      if (!collapsed(line).empty()) {
        EXPECT_TRUE(shows(manual, line)) << "not in the manual: \"" << line << "\"";
      }
      at = end + 1;
    }
  }
}

}  // namespace
}  // namespace bulk_users
