#include "config_output/secret_mask.h"

#include <map>
#include <utility>

#include "common/text.h"
#include "pbx_state/config_lexer.h"

namespace bulk_users {
namespace {

using secret_values = std::map<std::pair<std::string, std::string>, std::string, std::less<>>;

// A line whose value is a credential: a setting Asterisk reads (a live
// tail after a block comment's close included), or a line that would read
// as one outside the block comment it stands in. Its key and value.
struct secret_line {
  bool is_secret = false;
  std::string key;
  std::string value;
};

secret_line secret_of(const lexed_line& line) {
  if (line.live && line.kind == line_kind::setting) {
    return {is_secret_key(line.key), line.key, line.value};
  }
  lexed_line alone = lexed_alone(line.raw);
  const bool secret = alone.kind == line_kind::setting && is_secret_key(alone.key);
  return {secret, std::move(alone.key), std::move(alone.value)};
}

// Calls `each(section, line, secret, has_lf)` for every line of `text`, in
// the section Asterisk reads it in.
template <typename each_fn>
void for_each_line(std::string_view text, const each_fn& each) {
  std::string section;
  config_lexer lexer(text);
  for (lexed_line line; lexer.next(line);) {
    if (line.live && line.kind == line_kind::header) {
      if (const auto name = header_name(line.text)) section = std::string(*name);
    }
    each(section, line, secret_of(line), line.to > line.from + line.raw.size());
  }
}

secret_values secrets_of(std::string_view text) {
  secret_values values;
  for_each_line(
      text, [&](const std::string& section, const lexed_line&, const secret_line& secret, bool) {
        if (secret.is_secret) {
          values.emplace(std::make_pair(section, secret.key), secret.value);  // the first counts
        }
      });
  return values;
}

}  // namespace

bool is_secret_key(std::string_view key) {
  key = trimmed(key);
  std::string lower(key);
  for (char& c : lower) c = to_lower(c);
  // chan_sip's auth = user:secret@realm carries a credential too.
  return lower == "auth" || lower.find("secret") != std::string::npos ||
         lower.find("pass") != std::string::npos;
}

std::string masked_secrets(std::string_view text, std::string_view before) {
  const secret_values earlier = secrets_of(before);
  std::string shown;
  shown.reserve(text.size());
  for_each_line(text, [&](const std::string& section, const lexed_line& line,
                          const secret_line& secret, bool has_lf) {
    const std::string_view raw = line.raw;
    if (!secret.is_secret) {
      shown += raw;
    } else {
      // Everything after the line's first "=" (or "=>") goes, a comment
      // with it: a secret after a block comment's close too.
      std::size_t at = raw.find('=') + 1;
      if (at < raw.size() && raw[at] == '>') ++at;
      while (at < raw.size() && (raw[at] == ' ' || raw[at] == '\t')) ++at;
      shown += raw.substr(0, at);
      const auto was = earlier.find(std::make_pair(section, secret.key));
      const bool changed = was != earlier.end() && was->second != secret.value;
      shown += changed ? MASKED_CHANGED_SECRET : MASKED_SECRET;
    }
    if (has_lf) shown += '\n';
  });
  return shown;
}

}  // namespace bulk_users
