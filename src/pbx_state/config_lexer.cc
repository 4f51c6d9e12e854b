// main/config.c's rules: ";" starts a comment unless written "\;"; ";--"
// opens a block comment and "--;" closes it, nested, across lines; a NUL
// ends a line's text, a CR before its LF is no part of it, and a line of
// 8191 bytes or more is skipped whole.
#include "pbx_state/config_lexer.h"

#include <algorithm>

#include "common/text.h"

namespace bulk_users {
namespace {

constexpr std::size_t MAX_LINE = 8191;

line_kind kind_of(std::string_view text) {
  if (text.empty()) return line_kind::blank;
  if (text[0] == '[') return line_kind::header;
  if (text[0] == '#') return line_kind::directive;
  return text.find('=') == std::string_view::npos ? line_kind::other : line_kind::setting;
}

}  // namespace

std::size_t comment_start(std::string_view line) {
  std::size_t semicolon = line.find(';');
  while (semicolon != std::string_view::npos && semicolon > 0 && line[semicolon - 1] == '\\') {
    semicolon = line.find(';', semicolon + 1);
  }
  return semicolon;
}

bool uncommented(std::string_view line, int& comment, std::string& kept) {
  if (comment == 0 && line.find(';') == std::string_view::npos) {
    kept.assign(line);  // most lines: nothing to cut
    return true;
  }
  kept.clear();
  bool processed = comment == 0;
  std::size_t after_marker = 0;  // a "--;" must not reuse the dashes of a ";--"
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c != ';') {
      if (comment == 0) kept += c;
      continue;
    }
    if (i > 0 && line[i - 1] == '\\') {  // "\;": a literal ";"
      if (comment == 0) kept.back() = ';';
      continue;
    }
    if (line.compare(i, 3, ";--") == 0 && (i + 3 >= line.size() || line[i + 3] != '-')) {
      ++comment;
      i += 2;
      after_marker = i + 1;
    } else if (i >= after_marker + 2 && line[i - 1] == '-' && line[i - 2] == '-') {
      if (comment == 0) kept.resize(kept.size() - 2);
      if (--comment == 0) processed = true;
      after_marker = i + 1;
    } else if (comment == 0) {
      break;  // the rest of the line is a comment
    }
  }
  return processed && comment >= 0;
}

bool split_setting(std::string_view text, std::string_view& key, std::string_view& value) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  key = trimmed(text.substr(0, equals));
  std::string_view rest = text.substr(equals + 1);
  if (!rest.empty() && rest.front() == '>') rest.remove_prefix(1);
  value = trimmed(rest);
  return true;
}

bool split_setting(std::string_view text, std::string& key, std::string& value) {
  std::string_view key_view;
  std::string_view value_view;
  if (!split_setting(text, key_view, value_view)) return false;
  key = std::string(key_view);
  value = std::string(value_view);
  return true;
}

std::string_view directive_word(std::string_view text) {
  std::size_t end = 1;
  while (end < text.size() && static_cast<unsigned char>(text[end]) > 32) ++end;
  return text.substr(1, end - 1);
}

lexed_line lexed_alone(std::string_view line) {
  lexed_line read;
  config_lexer lexer(line.substr(0, line.find('\n')));
  (void)lexer.next(read);  // an empty line stays blank
  return read;
}

std::optional<std::string_view> header_name(std::string_view text) {
  const std::size_t close = text.find(']');
  if (text.empty() || text[0] != '[' || close == std::string_view::npos) return std::nullopt;
  return text.substr(1, std::min(close - 1, MAX_SECTION_NAME));
}

bool config_lexer::next(lexed_line& line) {
  if (at_ >= text_.size()) return false;
  const std::size_t lf = text_.find('\n', at_);
  const std::size_t end = lf == std::string_view::npos ? text_.size() : lf;
  line = lexed_line{};
  line.raw = text_.substr(at_, end - at_);
  line.from = at_;
  line.to = lf == std::string_view::npos ? end : lf + 1;
  line.number = ++number_;
  at_ = line.to;
  std::string_view read = line.raw.substr(0, line.raw.find('\0'));
  if (read.size() >= MAX_LINE || depth_ < 0) return true;  // skipped, or hidden by a stray close
  if (!read.empty() && read.back() == '\r') read.remove_suffix(1);
  const bool opened_before = depth_ != 0;
  line.has_markers = opened_before || read.find(";--") != std::string_view::npos ||
                     read.find("--;") != std::string_view::npos;
  std::string kept;
  line.live = uncommented(read, depth_, kept);
  if (!line.live) return true;
  line.text = std::string(trimmed(kept));
  line.kind = kind_of(line.text);
  if (line.kind == line_kind::setting) split_setting(line.text, line.key, line.value);
  return true;
}

}  // namespace bulk_users
