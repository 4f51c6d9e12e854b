#include "common/messages.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace bulk_users {
namespace {

// The manual's text as a reader sees it: font changes gone, roff's escapes
// for "-", "\" and '"' undone.
std::string as_read(std::string text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\f") == 0 && i + 2 < text.size()) {
      i += 2;
    } else if (text.compare(i, 2, "\\-") == 0 || text.compare(i, 2, "\\e") == 0) {
      plain += text[i + 1] == '-' ? '-' : '\\';
      ++i;
    } else if (text.compare(i, 4, "\\(dq") == 0) {
      plain += '"';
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

}  // namespace
}  // namespace bulk_users
