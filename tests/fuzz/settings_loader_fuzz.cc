// The settings loader on any file: every stored line is one line and
// carries no comment into the sections. A line is stored whole whatever its
// length, as the loader's own tests say, so that no value is cut short.
#include <sstream>

#include "common/constants.h"
#include "fuzz/fuzz_support.h"
#include "pbx_state/settings_template.h"
#include "test_support.h"

using bulk_users::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bulk_users::testing::temp_dir dir;
  const std::string path = dir / "users_general.ini";
  bulk_users::testing::write_file(path, std::string(reinterpret_cast<const char*>(data), size));
  bulk_users::settings_template tpl;
  std::ostringstream log;
  check(bulk_users::load_settings_template(path, tpl, log) == 0, "load failed");
  for (int k = 0; k < bulk_users::SETTING_KEYS; ++k) {
    const std::string& line = tpl.line(static_cast<bulk_users::setting_key>(k));
    if (line.empty()) {
      check(k == static_cast<int>(bulk_users::setting_key::transfer), "an empty entry");
      continue;
    }
    check(line.find('\n') == line.size() - 1, "a stored line without exactly one LF at its end");
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == ';') check(i > 0 && line[i - 1] == '\\', "a comment in a stored line");
    }
  }
  return 0;
}
