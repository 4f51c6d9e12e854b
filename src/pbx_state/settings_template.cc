#include "pbx_state/settings_template.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/constants.h"
#include "common/file_layer.h"
#include "common/messages.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "pbx_state/config_lexer.h"

namespace bulk_users {
namespace {

// Far above any settings file; a larger one is no settings file.
constexpr off_t MAX_SETTINGS_BYTES = 1024 * 1024;

struct setting_default {
  setting_key key;
  std::string_view name;
  std::string_view default_line;  // empty: no built-in default
};

constexpr std::array<setting_default, SETTING_KEYS> SETTINGS = {{
    {setting_key::transfer, "transfer", ""},
    {setting_key::type, "type", "type = peer\n"},
    {setting_key::call_limit, "call-limit", "call-limit = 10\n"},
    {setting_key::host, "host", "host = dynamic\n"},
    {setting_key::hasvoicemail, "hasvoicemail", "hasvoicemail = yes\n"},
    {setting_key::delete_, "delete", "delete = no\n"},
    {setting_key::hasmanager, "hasmanager", "hasmanager = yes\n"},
    {setting_key::hasdirectory, "hasdirectory", "hasdirectory = yes\n"},
    {setting_key::vmsecret, "vmsecret", ""},  // built from DEFAULT_VMSECRET
    {setting_key::hassip, "hassip", "hassip = yes\n"},
    {setting_key::hasiax, "hasiax", "hasiax = no\n"},
    {setting_key::nat, "nat", "nat = yes\n"},
    {setting_key::dtmfmode, "dtmfmode", "dtmfmode = rfc2833\n"},
    {setting_key::hasagent, "hasagent", "hasagent = no\n"},
    {setting_key::videosupport, "videosupport", "videosupport = no\n"},
    {setting_key::transport, "transport", "transport = udp\n"},
    {setting_key::encryption, "encryption", "encryption = no\n"},
    {setting_key::srtpcapable, "srtpcapable", "srtpcapable = no\n"},
    {setting_key::disallow, "disallow", "disallow = all\n"},
    {setting_key::allow, "allow", "allow = alaw,ulaw,g729\n"},
    {setting_key::callwaiting, "callwaiting", "callwaiting = yes\n"},
}};

// A line as it is stored: ending in exactly one LF, a CR before it dropped.
std::string line_with_one_lf(std::string_view read) {
  if (!read.empty() && read.back() == '\r') read.remove_suffix(1);
  std::string line(read);
  line.push_back('\n');
  return line;
}

// A comment copied into every generated section could open a block comment
// (";--") or close one ("--;") there, and Asterisk would skip the rest of
// the file; in the settings file it was only ever a comment. So a line is
// kept up to where Asterisk's comment would begin, without the white space
// before it.
std::string without_comment(const std::string& line) {
  const std::size_t semicolon = comment_start(line);
  if (semicolon == std::string::npos) return line;
  std::size_t end = semicolon;
  while (end > 0 && is_white_space(line[end - 1])) --end;
  return line.substr(0, end) + "\n";
}

void store_setting_line(const std::string& line, settings_template& tpl) {
  for (const auto& setting : SETTINGS) {
    if (strncasecmp(line.c_str(), setting.name.data(), setting.name.size()) == 0) {
      tpl.line(setting.key) = line;
      return;  // no key is the beginning of another
    }
  }
}

void fill_defaults(settings_template& tpl) {
  for (const auto& setting : SETTINGS) {
    std::string& line = tpl.line(setting.key);
    if (!line.empty()) continue;
    if (setting.key == setting_key::vmsecret) {
      line = "vmsecret = " + std::string(DEFAULT_VMSECRET) + "\n";
    } else {
      line = setting.default_line;
    }
  }
}

}  // namespace

int load_settings_template(const std::string& path, settings_template& tpl, std::ostream& log) {
  tpl = settings_template{};
  trusted_file file;
  if (open_trusted_file(path, O_RDONLY, file) != 0 && errno == ENOENT) {
    log << SETTINGS_OPEN_FAILURE;
    return -1;
  }
  // A file that is there but cannot be read whole gives no settings at
  // all: the built-in ones (hasmanager = yes among them) are no stand-in
  // for the site's.
  const auto cannot_read = [&] {
    write_message(log, CANNOT_READ, path);
    return -1;
  };
  if (!file.fd.valid() || file.st.st_size > MAX_SETTINGS_BYTES) return cannot_read();
  // Whole lines, whatever their length: the rest of a long comment must
  // never be read as a setting of its own.
  if (for_each_line(file.fd.get(), MAX_SETTINGS_BYTES, [&](std::string_view line) {
        store_setting_line(without_comment(line_with_one_lf(line)), tpl);
      }) != 0) {
    tpl = settings_template{};
    return cannot_read();
  }
  fill_defaults(tpl);
  return 0;
}

}  // namespace bulk_users
