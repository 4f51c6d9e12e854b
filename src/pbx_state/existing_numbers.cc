// The list of configured numbers is written to a fixed path in /tmp, where
// anyone may plant a symlink. So it MUST be written to a new file created
// exclusively in the same directory and renamed over the fixed path: the
// rename replaces a planted link, and its target is never opened.
#include "pbx_state/existing_numbers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/constants.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace bulk_users {
namespace {

constexpr std::string_view NUMBER_LIST_FAILURE =
    "File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n";
constexpr std::string_view PBX_FULL =
    "PBX have 500 or more than extensions,fail to add extensions in PBX,Please check it.\n";

// Lists the numbered sections of the file at `path` line by line, so that a
// large configuration is never held whole; a missing file has none.
int read_numbered_sections(const std::string& path, off_t read_limit,
                           std::vector<std::string>& sections) {
  sections.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  std::FILE* file = ::fdopen(fd, "r");
  if (file == nullptr) {
    ::close(fd);
    return -1;
  }
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length;
  off_t read = 0;
  while ((read_limit < 0 || read < read_limit) &&
         (length = ::getline(&line, &capacity, file)) >= 0) {
    std::string_view text(line, static_cast<std::size_t>(length));
    if (read_limit >= 0 && read + length > read_limit) {
      text = text.substr(0, static_cast<std::size_t>(read_limit - read));
    }
    read += length;
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (auto name = numbered_section_name(text)) sections.push_back(std::move(*name));
  }
  const bool failed = std::ferror(file) != 0;
  std::free(line);
  std::fclose(file);
  return failed ? -1 : 0;
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int make_directory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 01777) == 0 || errno == EEXIST) return 0;
  return -1;
}

// Writes `text` as a fresh file renamed over `path`.
int replace_file(const std::string& path, std::string_view text) {
  std::string dir = path.substr(0, path.find_last_of('/') + 1);
  if (!dir.empty() && make_directory(dir) != 0) return -1;
  std::string temp = path + ".XXXXXX";
  unique_fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return -1;
  bool written = write_all(fd.get(), text) == 0 && ::fchmod(fd.get(), 0644) == 0 &&
                 fd.close() == 0 && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!written) ::unlink(temp.c_str());
  return written ? 0 : -1;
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

std::optional<std::string> numbered_section_name(std::string_view line) {
  if (line.size() < 2 || line[0] != '[' || !is_digit(line[1])) return std::nullopt;
  std::string name(line.substr(1));
  if (std::size_t close = name.find(']'); close != std::string::npos) name.erase(close, 1);
  return name;
}

int load_existing_numbers(const std::string& users_config_file,
                          const std::string& temp_users_number_file, existing_numbers& numbers,
                          std::ostream& log, off_t read_limit) {
  std::vector<std::string> sections;
  if (read_numbered_sections(users_config_file, read_limit, sections) != 0) {
    // An unreadable configuration is not an empty one: going on would add
    // numbers that are already configured.
    log << NUMBER_LIST_FAILURE;
    return -1;
  }
  if (!temp_users_number_file.empty() &&
      replace_file(temp_users_number_file, number_list_text(sections)) != 0) {
    log << NUMBER_LIST_FAILURE;
    return -1;
  }
  numbers = existing_numbers{};
  for (const auto& section : sections) {
    if (numbers.count() == MAX_EXTENSIONS) break;
    std::string number = section;
    if (!number.empty() && number.back() == '\r') number.pop_back();
    numbers.add(std::move(number));
  }
  if (numbers.count() >= MAX_EXTENSIONS) {
    log << PBX_FULL;
    return -1;
  }
  return 0;
}

}  // namespace bulk_users
