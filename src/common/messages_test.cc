#include "common/messages.h"

#include <gtest/gtest.h>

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

std::string_view without_surrounding_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

TEST(Messages, TheManualsDiagnosticsNameEveryOne) {
  const std::string manual = testing::read_file(BULK_USERS_MAN_PAGE);
  const std::size_t start = manual.find(".SH DIAGNOSTICS");
  ASSERT_NE(start, std::string::npos);
  const std::string diagnostics =
      as_read(manual.substr(start, manual.find(".SH", start + 1) - start));
  for (const std::string_view message : ALL_MESSAGES) {
    const std::string_view text = without_surrounding_blanks(message);
    EXPECT_NE(diagnostics.find(text), std::string::npos)
        << "not in DIAGNOSTICS: \"" << text << "\"";
  }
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

TEST(Messages, TheManualShowsEveryLineOfTheUsageTexts) {
  const std::string manual = collapsed(as_read(testing::read_file(BULK_USERS_MAN_PAGE)));
  for (const std::string_view text : ALL_USAGE_TEXTS) {
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = collapsed(text.substr(at, end - at));
      if (!line.empty()) {
        EXPECT_NE(manual.find(line), std::string::npos) << "not in the manual: \"" << line << "\"";
      }
      at = end + 1;
    }
  }
}

}  // namespace
}  // namespace bulk_users
