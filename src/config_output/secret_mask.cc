#include "config_output/secret_mask.h"

#include <map>
#include <utility>

#include "common/text.h"
#include "pbx_state/asterisk_config.h"

namespace bulk_users {
namespace {

using secret_values = std::map<std::pair<std::string, std::string>, std::string, std::less<>>;

// Calls `each(section, line, setting)` for every line of `text`, the line
// without its LF.
template <typename each_fn>
void for_each_line(std::string_view text, const each_fn& each) {
  std::string section;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (const auto name = section_name(line)) section = *name;
    each(section, line, read_setting_line(line), end != std::string_view::npos);
  }
}

secret_values secrets_of(std::string_view text) {
  secret_values values;
  for_each_line(
      text, [&](const std::string& section, std::string_view, const asterisk_line& setting, bool) {
        if (setting.is_setting && is_secret_key(setting.key)) {
          values.emplace(std::make_pair(section, setting.key), setting.value);  // the first counts
        }
      });
  return values;
}

}  // namespace

bool is_secret_key(std::string_view key) {
  key = trimmed(key);
  std::string lower(key);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // chan_sip's auth = user:secret@realm carries a credential too.
  return lower == "auth" || lower.find("secret") != std::string::npos ||
         lower.find("pass") != std::string::npos;
}

std::string masked_secrets(std::string_view text, std::string_view before) {
  const secret_values earlier = secrets_of(before);
  std::string shown;
  shown.reserve(text.size());
  for_each_line(text, [&](const std::string& section, std::string_view line,
                          const asterisk_line& setting, bool has_lf) {
    if (!setting.is_setting || !is_secret_key(setting.key)) {
      shown += line;
    } else {
      // Everything after the "=" (or "=>") goes, a comment with it.
      std::size_t at = line.find('=') + 1;
      if (at < line.size() && line[at] == '>') ++at;
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
      shown += line.substr(0, at);
      const auto was = earlier.find(std::make_pair(section, setting.key));
      const bool changed = was != earlier.end() && was->second != setting.value;
      shown += changed ? MASKED_CHANGED_SECRET : MASKED_SECRET;
    }
    if (has_lf) shown += '\n';
  });
  return shown;
}

}  // namespace bulk_users
