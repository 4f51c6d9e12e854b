// The numbers-in-use reader on any configuration: at most MAX_EXTENSIONS
// entries, every plain numbered header listed, the refusal at 500 listed,
// and every number a header gives found in use.
#include <sstream>
#include <string>
#include <vector>

#include "common/constants.h"
#include "fuzz/fuzz_support.h"
#include "pbx_state/config_file.h"
#include "pbx_state/existing_numbers.h"
#include "test_support.h"

using bulk_users::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bulk_users::testing::temp_dir dir;
  const std::string config = dir / "users_extension.conf";
  const std::string list = dir / "users_number";
  const std::string text(reinterpret_cast<const char*>(data), size);
  bulk_users::testing::write_file(config, text);
  bulk_users::existing_numbers numbers;
  std::ostringstream log;
  bulk_users::config_file file;
  (void)file.open(config, bulk_users::config_access::read);
  const int result = bulk_users::read_existing_numbers("", file, list, numbers, log);
  if (log.str().rfind("Cannot read ", 0) == 0) {  // an #include of a missing file
    check(result == -1, "an unreadable include that did not stop the reading");
    return 0;
  }
  // At least the plain numbered headers count, and every header Asterisk
  // reads (or a block comment of the file disables) is in use.
  const bulk_users::fuzzing::header_lines headers = bulk_users::fuzzing::header_lines_of(text);
  std::size_t listed = 0;
  for (char c : bulk_users::testing::read_file(list)) listed += c == '\n';
  check(listed >= headers.plain_numbered, "a plain numbered header not listed");
  check(result == (listed >= 500 ? -1 : 0), "the refusal at 500");
  check(numbers.count() <= bulk_users::MAX_EXTENSIONS, "more entries than MAX_EXTENSIONS");
  for (const auto& entry : numbers.entries()) {
    check(entry.find('\n') == std::string::npos, "an entry holding a LF");
  }
  if (result == 0) {
    for (const auto& name : headers.names)
      check(bulk_users::fuzzing::is_in_use(numbers, name), "a name not found");
  }
  return 0;
}
