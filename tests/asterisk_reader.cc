/*
 * Turns configuration text into sections and error flags, line by line. Each line is stripped of
 * comments and trimmed, then taken as a header or as a setting of the newest section. The nesting
 * count passes from line to line, so order matters, and its final sign sets the two comment flags.
 */
#include "asterisk_reader.h"

namespace bulk_users::testing {
namespace {

// A longer line is skipped before strip_comments sees it, so comment marks in it leave the nesting
// unchanged.
constexpr std::size_t LONGEST_LINE = 8190;

std::string trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) < 33) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) < 33) --end;
  return text.substr(begin, end - begin);
}

// The line's text outside comments, "\;" turned into ";". `nesting` carries
// block comments across lines; below 0 it never recovers.
std::string strip_comments(const std::string& line, int& nesting) {
  std::string kept;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (nesting != 0) {
      if (line.compare(i, 3, "--;") == 0) {
        --nesting;
        // With the loop's own step this passes all three characters, so the ";" of "--;--" cannot
        // also open a block.
        i += 2;
      } else if (line.compare(i, 3, ";--") == 0) {
        ++nesting;
        i += 2;
      }
      continue;
    }
    if (c != ';') {
      kept += c;
      continue;
    }
    if (!kept.empty() && kept.back() == '\\') {
      kept.back() = ';';
    } else if (line.compare(i, 3, ";--") == 0 && line.compare(i, 4, ";---") != 0) {
      ++nesting;
      i += 2;
    } else if (i >= 2 && line.compare(i - 2, 3, "--;") == 0) {
      --nesting;  // closes nothing: the rest of the file is lost
    } else {
      break;  // the rest of the line is a comment
    }
  }
  return kept;
}

}  // namespace

std::string asterisk_section::value(const std::string& key) const {
  std::string last;
  // Equal keys in a multimap keep their insertion order, so the final one is the last in the file.
  auto [begin, end] = values.equal_range(key);
  for (auto it = begin; it != end; ++it) last = it->second;
  return last;
}

asterisk_view read_as_asterisk(const std::string& text) {
  asterisk_view view;
  int nesting = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(at, lf - at);
    at = lf + 1;
    if (line.size() > LONGEST_LINE) continue;
    line = line.substr(0, line.find('\0'));
    const std::string content = trimmed(strip_comments(line, nesting));
    if (content.empty()) continue;
    if (content[0] == '[') {
      // Text after the bracket is ignored: "[101](+)" becomes a further section named 101, not
      // merged with an earlier one.
      const std::size_t close = content.find(']');
      if (close == std::string::npos) {
        view.invalid = true;
        continue;
      }
      view.sections.push_back({content.substr(1, close - 1), {}});
      continue;
    }
    if (view.sections.empty()) {
      view.invalid = true;
      continue;
    }
    // Only the first "=" splits: "a = b = c" gives key "a" and value "b = c". Without one, the
    // whole line is the key.
    const std::size_t equals = content.find('=');
    const std::string key = trimmed(content.substr(0, equals));
    const std::string value =
        equals == std::string::npos ? "" : trimmed(content.substr(equals + 1));
    view.sections.back().values.emplace(key, value);
  }
  view.block_comment_left_open = nesting > 0;
  view.comment_nesting_broken = nesting < 0;
  return view;
}

}  // namespace bulk_users::testing
