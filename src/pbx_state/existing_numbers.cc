// The list of configured numbers is written to a fixed path in /tmp, where
// anyone may plant a symlink. So it MUST be written to a new file created
// exclusively in the same directory and renamed over the fixed path (see
// replace_file): the rename replaces a planted link, and its target is never
// opened.
#include "pbx_state/existing_numbers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/constants.h"
#include "common/file_io.h"
#include "common/messages.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "pbx_state/config_file.h"

namespace bulk_users {
namespace {

// What the file's lines say: the peers' list of numbered headers, and the
// names Asterisk reads. Line by line, so that a large configuration is never
// held whole; a missing file has none.
struct configured_sections {
  std::vector<std::string> listed;  // by the list's own rule
  std::vector<std::string> names;   // by Asterisk's rule
};

int read_section_headers(const config_file& config, configured_sections& sections) {
  sections = {};
  if (config.unreadable()) return -1;
  if (config.fd() < 0) return 0;
  if (::lseek(config.fd(), 0, SEEK_SET) != 0) return -1;
  return for_each_line(config.fd(), config.read_limit(), [&](std::string_view line) {
    if (auto listed = numbered_section_name(line)) sections.listed.push_back(std::move(*listed));
    if (auto name = section_name(line)) sections.names.emplace_back(*name);
  });
}

std::string number_list_text(const std::vector<std::string>& sections) {
  std::string text;
  for (const auto& section : sections) {
    text += section;
    text += '\n';
  }
  return text;
}

}  // namespace

std::optional<std::string_view> section_name(std::string_view line) {
  line = line.substr(0, line.find('\0'));  // where Asterisk's text of the line ends
  for (std::size_t semicolon = line.find(';'); semicolon != std::string_view::npos;
       semicolon = line.find(';', semicolon + 1)) {
    if (semicolon == 0 || line[semicolon - 1] != '\\') {
      line = line.substr(0, semicolon);
      break;
    }
  }
  while (!line.empty() && static_cast<unsigned char>(line.front()) < 33) line.remove_prefix(1);
  if (line.empty() || line[0] != '[') return std::nullopt;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return line.substr(1, std::min(close - 1, MAX_SECTION_NAME));
}

std::optional<std::string> numbered_section_name(std::string_view line) {
  if (line.size() < 2 || line[0] != '[' || !is_digit(line[1])) return std::nullopt;
  std::string name(line.substr(1));
  if (std::size_t close = name.find(']'); close != std::string::npos) name.erase(close, 1);
  return name;
}

int load_existing_numbers(const config_file& config,
                          const std::optional<std::string>& temp_users_number_file,
                          existing_numbers& numbers, std::ostream& log, number_cap cap) {
  configured_sections sections;
  if (read_section_headers(config, sections) != 0) {
    // An unreadable configuration is not an empty one: going on would add
    // numbers that are already configured.
    log << CANNOT_READ_BEFORE << config.path() << CHECK_IT_AFTER;
    return -1;
  }
  if (temp_users_number_file &&
      replace_file(*temp_users_number_file, number_list_text(sections.listed)) != 0) {
    log << NUMBER_LIST_FAILURE;
    return -1;
  }
  numbers = existing_numbers{};
  for (auto& name : sections.names) numbers.add_configured_name(std::move(name));
  for (const auto& section : sections.listed) {
    if (cap == number_cap::applies && numbers.count() == MAX_EXTENSIONS) break;
    std::string number = section;
    if (!number.empty() && number.back() == '\r') number.pop_back();
    numbers.add_listed_entry(std::move(number));
  }
  if (cap == number_cap::applies && numbers.count() >= MAX_EXTENSIONS) {
    log << PBX_FULL_BEFORE << MAX_EXTENSIONS << PBX_FULL_AFTER;
    return -1;
  }
  return 0;
}

}  // namespace bulk_users
