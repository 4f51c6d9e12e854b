// The one model of the PBX's extensions that a request works from: the
// configuration's bytes, read once under the lock, what Asterisk reads
// from users.conf with them, and where each section stands in those bytes.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pbx_state/asterisk_config.h"

namespace bulk_users {

/// A stretch of the configuration's bytes: [from, to).
struct byte_range {
  off_t from = 0;
  off_t to = 0;
};

/// Every header of one name: its spans in the configuration's bytes, and
/// what keeps a request from changing them.
struct indexed_section {
  std::vector<section_span> spans;  ///< ends within the file
  bool in_block_comment = false;    ///< a header of that name lies in a block comment
  bool elsewhere = false;           ///< a section of that name lies in another file
  bool holds_include = false;       ///< an #include stands among its lines
  bool inherited = false;           ///< another section inherits from it
  /// A "(+)" in another file adds to it, or it adds to a section there.
  bool added_to_elsewhere = false;
  bool shares_a_line = false;  ///< a block comment ends on another's header line
};

class config_file;

/// The sections of the configuration by name, as Asterisk reads them.
class config_index {
 public:
  config_index() = default;
  /// Indexes what `config` read of a configuration of `size` bytes.
  config_index(asterisk_config config, off_t size);

  /// Reads the configuration's bytes once from `file` (up to its read
  /// limit; a missing file holds none), then what Asterisk reads through
  /// `users_conf` with them; with `missing_is_empty`, a configuration not
  /// made yet reads as empty where users.conf includes it (what a run will
  /// create). 0, or -1 with `failed_file` naming the file that cannot be read.
  [[nodiscard]] int read(const std::string& users_conf, config_file& file, bool missing_is_empty,
                         std::string& failed_file);
  /// The model of the same PBX with the configuration's bytes now `text`
  /// (as a change left them, in memory; other files are read again) and
  /// `appended` read after them as though the file held it. 0, or -1 as
  /// read.
  [[nodiscard]] int read_with(std::string text, std::string appended, config_index& changed,
                              std::string& failed_file) const;

  /// True where `read_appended` goes on from this reading: the
  /// configuration was read alone and once, with nothing appended yet.
  bool can_read_on() const { return reading_.can_read_on() && appended_->empty(); }
  /// The model with `appended` read after the configuration's bytes, going
  /// on from where the reading ended: what read_with(text(), appended)
  /// gives, without reading again what was read. Only where can_read_on().
  /// 0, or -1 with `failed_file` naming the file that cannot be read.
  [[nodiscard]] int read_appended(std::string appended, std::string& failed_file);

  /// Gives up what Asterisk reads and the sections' index, keeping the
  /// bytes and where they came from: a request whose change is made
  /// needs only those to read the changed PBX.
  void release_sections();

  /// The configuration's bytes as read.
  const std::string& text() const { return text_ ? *text_ : NO_TEXT; }
  /// What Asterisk reads, the configuration's headers placed in `text`.
  const asterisk_config& config() const { return config_; }
  /// The file read first: users.conf, or the configuration alone.
  const std::string& read_from() const { return read_from_; }
  /// True where users.conf was read first.
  bool through_users_conf() const { return read_from_ != config_path_; }
  const std::string& config_path() const { return config_path_; }

  /// The sections named `name`, or null where none is configured.
  const indexed_section* find(const std::string& name) const;

  /// Why the sections named `name` cannot be removed, or "" where they can.
  std::string_view why_not_removable(const indexed_section& section) const;
  /// Why they cannot be rewritten in place, or "" where they can.
  std::string_view why_not_replaceable(const indexed_section& section) const;

  /// The bytes a removal of `section` cuts: each header with the blank
  /// lines right before it (two at most: what the tool appends before a
  /// section, so that removing it gives back the file as it was), up to the end of its last line
  /// that Asterisk reads. The comments and blank lines after that stay, for they stand above the
  /// next header.
  static std::vector<byte_range> removal_ranges(const indexed_section& section);

 private:
  void index_sections();
  [[nodiscard]] int parse(std::string& failed_file);

  std::string users_conf_;
  std::string config_path_;
  std::optional<std::pair<dev_t, ino_t>> identity_;
  bool present_ = false;     // the configuration exists
  bool unreadable_ = false;  // it exists but could not be opened
  bool missing_is_empty_ = false;
  static inline const std::string NO_TEXT;  // a moved-from index's
  // On the heap, where they stay when the index moves: the lines read from
  // them view them.
  std::unique_ptr<std::string> text_ = std::make_unique<std::string>();
  std::unique_ptr<std::string> appended_ = std::make_unique<std::string>();
  asterisk_config config_;
  config_reading reading_;  // where the reading of config_ ended
  std::string read_from_;
  std::map<std::string, indexed_section, std::less<>> sections_;
};

/// One change of the configuration's bytes: [from, to) becomes `text`.
struct byte_edit {
  off_t from = 0;
  off_t to = 0;
  std::string text;
};

/// `old` with `edits` made; edits that overlap an earlier one are left out
/// (a section read twice through two includes gives the same range twice).
std::string edited_text(std::string_view old, std::vector<byte_edit> edits);

}  // namespace bulk_users
