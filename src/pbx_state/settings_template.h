// The PBX's general extension settings: one stored line per setting key.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <string_view>

namespace bulk_users {

/// Setting keys, in the order in which the settings file is matched.
enum class setting_key : int {
  transfer,
  type,
  call_limit,
  host,
  hasvoicemail,
  delete_,
  hasmanager,
  hasdirectory,
  vmsecret,
  hassip,
  hasiax,
  nat,
  dtmfmode,
  hasagent,
  videosupport,
  transport,
  encryption,
  srtpcapable,
  disallow,
  allow,
  callwaiting,
};

inline constexpr int SETTING_KEYS = 21;

/// One line per key, as the settings file wrote it (its own case and
/// spacing), ending in one LF; only `transfer` may be empty.
class settings_template {
 public:
  /// The stored line of a key.
  const std::string& line(setting_key key) const { return lines_[index(key)]; }
  std::string& line(setting_key key) { return lines_[index(key)]; }

 private:
  static std::size_t index(setting_key key) { return static_cast<std::size_t>(key); }
  std::array<std::string, SETTING_KEYS> lines_;
};

/// Fills `tpl` from the settings file at `path`, then gives every key the
/// file left unset its built-in default. Returns 0, or -1 after writing the
/// open failure to `log`.
[[nodiscard]] int load_settings_template(const std::string& path, settings_template& tpl,
                                         std::ostream& log);

}  // namespace bulk_users
