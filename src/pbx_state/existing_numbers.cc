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
#include "common/file_layer.h"
#include "common/messages.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "pbx_state/asterisk_config.h"
#include "pbx_state/config_file.h"
#include "pbx_state/config_index.h"

namespace bulk_users {
namespace {

// The names Asterisk reads, and those it would read but for a block
// comment of the configuration's own: a disabled extension keeps its
// number.
struct configured_sections {
  std::vector<std::string> listed;  // those that begin with a digit, in reading order
  std::vector<std::string> names;
};

configured_sections sections_in_use(const asterisk_config& read) {
  std::vector<bool> in_configuration(read.sections.size(), false);
  for (const section_span& span : read.spans) in_configuration[span.section] = true;
  configured_sections sections;
  for (std::size_t i = 0; i < read.sections.size(); ++i) {
    const asterisk_section& section = read.sections[i];
    if (section.in_block_comment && !in_configuration[i]) continue;
    sections.names.push_back(section.name);
    if (!section.name.empty() && is_digit(section.name[0])) sections.listed.push_back(section.name);
  }
  return sections;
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

int load_existing_numbers(const asterisk_config& read,
                          const std::optional<std::string>& temp_users_number_file,
                          existing_numbers& numbers, std::ostream& log, number_cap cap) {
  const configured_sections sections = sections_in_use(read);
  if (temp_users_number_file &&
      replace_file(*temp_users_number_file, number_list_text(sections.listed)) != 0) {
    log << NUMBER_LIST_FAILURE;
    return -1;
  }
  numbers = existing_numbers{};
  for (const auto& name : sections.names) numbers.add_configured_name(name);
  for (const auto& section : sections.listed) {
    if (cap == number_cap::applies && numbers.count() == MAX_EXTENSIONS) break;
    numbers.add_listed_entry(section);
  }
  if (cap == number_cap::applies && numbers.count() >= MAX_EXTENSIONS) {
    write_message(log, PBX_FULL, MAX_EXTENSIONS);
    return -1;
  }
  return 0;
}

int read_existing_numbers(const std::string& users_conf, config_file& config,
                          const std::optional<std::string>& temp_users_number_file,
                          existing_numbers& numbers, std::ostream& log, number_cap cap) {
  config_index model;
  std::string failed;
  if (model.read(users_conf, config, true, failed) != 0) {
    // An unreadable configuration is not an empty one: going on would add
    // numbers that are already configured.
    write_message(log, CANNOT_READ, failed);
    return -1;
  }
  return load_existing_numbers(model.config(), temp_users_number_file, numbers, log, cap);
}

}  // namespace bulk_users
