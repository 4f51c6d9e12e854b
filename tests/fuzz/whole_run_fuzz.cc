// A whole run on injected paths. The input is split at 0xff bytes into the
// settings file, the configuration, and either an upload file or the words
// of a range. Whatever they hold, the old configuration stays an unchanged
// prefix, what is appended is whole sections Asterisk reads in full, and no
// number is added twice or past MAX_EXTENSIONS. Of an upload that a run
// went through, every line but blank and comment lines is added, or named
// in the run log by one line message.
#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "common/constants.h"
#include "common/messages.h"
#include "common/unique_fd.h"
#include "extension_sources/code_page.h"
#include "extension_sources/upload_reader.h"
#include "fuzz/fuzz_support.h"
#include "pbx_state/existing_numbers.h"
#include "run_control/run_control.h"
#include "test_support.h"

using bulk_users::fuzzing::check;
using bulk_users::fuzzing::next_part;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bulk_users::testing::temp_dir dir;
  bulk_users::run_paths paths;
  paths.run_log_file = dir / "log/bulk_users.log";
  paths.user_config_general_file = dir / "users_general.ini";
  paths.users_config_file = dir / "users_extension.conf";
  paths.temp_users_number_file = dir / "users_number";
  paths.run_lock_file = dir / "bulk_users.lock";
  paths.journal_file = dir / "lib/journal";
  paths.upload_dir = dir.path() + "/";
  paths.converter = "/nonexistent/dos2unix";
  bulk_users::request_settings how;
  how.lock_wait = std::chrono::milliseconds(0);

  const bool range = !input.empty() && (input[0] & 1);
  if (!input.empty()) input.remove_prefix(1);
  const std::string settings(next_part(input));
  const std::string before(next_part(input));
  bulk_users::testing::write_file(paths.user_config_general_file, settings);
  bulk_users::testing::write_file(paths.users_config_file, before);
  std::vector<std::string> words = {"bulk_users"};
  if (range) {
    // Words come as C strings: each ends at its first NUL.
    for (int i = 0; i < 4 && !input.empty(); ++i) {
      const std::string_view word = next_part(input);
      words.emplace_back(word.substr(0, word.find('\0')));
    }
    if (words.size() < 4) return 0;
  } else {
    bulk_users::testing::write_file(dir / "up.csv", std::string(input));
    words.emplace_back("up.csv");
  }
  std::ostringstream out;
  std::ostringstream err;
  static_cast<void>(bulk_users::run_bulk_users(words, paths, how, out, err));  // the files tell

  const std::string after = bulk_users::testing::read_file(paths.users_config_file);
  check(after.compare(0, before.size(), before) == 0, "the old bytes changed");
  const std::string numbers =
      bulk_users::fuzzing::check_appended_sections(std::string_view(after).substr(before.size()));

  // In use: the names Asterisk reads; counted at least: the plain
  // numbered headers.
  const bulk_users::fuzzing::header_lines headers = bulk_users::fuzzing::header_lines_of(before);
  const std::set<std::string> old_numbers(headers.names.begin(), headers.names.end());
  const auto old_count = static_cast<int>(headers.plain_numbered);
  std::set<std::string> added;
  int added_count = 0;
  for (std::size_t at = 0; at < numbers.size();) {
    const std::size_t lf = numbers.find('\n', at);
    const std::string number = numbers.substr(at, lf - at);
    check(old_numbers.count(number) == 0, "a number added that was in use");
    check(added.insert(number).second, "a number added twice");
    ++added_count;
    at = lf + 1;
  }
  check(added_count == 0 || old_count + added_count <= bulk_users::MAX_EXTENSIONS,
        "more than MAX_EXTENSIONS numbered sections");
  const std::string log = bulk_users::testing::read_file(paths.run_log_file);
  const auto ends_with = [&](std::string_view line) {
    return log.size() >= line.size() &&
           log.compare(log.size() - line.size(), line.size(), line) == 0;
  };
  if (!range && (ends_with(bulk_users::REPORT_SUCCESS) || ends_with(bulk_users::REPORT_FAILURE) ||
                 ends_with(bulk_users::REPORT_NOTHING_ADDED))) {
    // Read as the tool reads it: UTF-16 without a mark converted first.
    bulk_users::unique_fd upload(::open((dir / "up.csv").c_str(), O_RDONLY | O_CLOEXEC));
    const std::string utf16(bulk_users::utf16_without_mark(upload.get()));
    if (!utf16.empty()) {
      const bulk_users::unique_fd converted(
          ::open((dir / "up.utf8").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      if (bulk_users::convert_to_utf8(utf16, upload.get(), converted.get()) != 0) return 0;
      upload = bulk_users::unique_fd(::open((dir / "up.utf8").c_str(), O_RDONLY | O_CLOEXEC));
    }
    bulk_users::upload_reader reader(upload.get());
    bulk_users::upload_line line;
    int data_lines = 0;
    while (reader.next_line(line)) data_lines += !line.blank && !line.is_comment();
    int named = 0;
    for (std::size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
      named += log.compare(at, 5, "Line ") == 0;
      if (log.find('\n', at) == std::string::npos) break;
    }
    check(data_lines == added_count + named, "an upload line neither added nor named");
  }
  return 0;
}
