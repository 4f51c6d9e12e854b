// An extension's values as Asterisk's modules read a users.conf section:
// [general]'s lines first, then the section's own (its templates' first),
// a later value winning. Shared by the derived files.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "config_output/section_reading.h"

namespace bulk_users {

/// Views into the section's lines, which the model keeps.
struct extension_values {
  /// A key's last value, trimmed, and the line it stands on.
  struct keyed_value {
    std::string_view key;
    std::string_view value;
    const section_line* line;
  };
  using key_and_value = std::pair<std::string_view, std::string_view>;

  std::string name;
  std::vector<keyed_value> last;                // each key once, in the order keys first come
  std::vector<key_and_value> rules;             // deny and permit, in file order
  std::vector<key_and_value> codecs;            // disallow and allow, in file order
  const section_line* not_a_setting = nullptr;  // the first line that is none

  /// The key's last value, or "" where it has none.
  std::string_view value(std::string_view key) const {
    const keyed_value* found = find(key);
    return found == nullptr ? std::string_view() : found->value;
  }
  bool has(std::string_view key) const { return find(key) != nullptr; }
  /// Where the key's last value stands, or null.
  const section_line* line_of(std::string_view key) const {
    const keyed_value* found = find(key);
    return found == nullptr ? nullptr : found->line;
  }
  /// A section has a few dozen keys: a search costs less than a tree.
  const keyed_value* find(std::string_view key) const {
    for (const keyed_value& each : last) {
      if (each.key == key) return &each;
    }
    return nullptr;
  }
};

/// The values of `section`, with `general`'s as every user's defaults.
extension_values gather_values(const configured_section& section,
                               const std::vector<section_line>& general);
/// The same into `values`, whose room a walk over every section reuses.
void gather_values_into(const configured_section& section, const std::vector<section_line>& general,
                        extension_values& values);

/// Asterisk's ast_false.
bool reads_false(std::string_view value);

/// A value as a derived file writes it: ";" only as "\;", which Asterisk
/// reads back as ";". Appended to a text as it is written.
struct escaped {
  explicit escaped(std::string_view text) : value(text) {}
  std::string_view value;
};
text_builder& operator<<(text_builder& out, escaped text);

/// Why no derived file carries the extension, whatever it carries it for,
/// or "": its number repeats one carried before (`earlier`), or one of its
/// lines is no setting. The derived file, read by those who read the
/// configuration, quotes the line (`quoting`); the run log, which other
/// accounts read, names where it stands.
std::string reason_none_carries(const extension_values& values,
                                const std::set<std::string>& earlier, bool quoting);

/// What a request that adds or rewrites sections asks of the configured
/// ones and of users.conf's [general], read from the model on the first
/// question, once.
class configured_facts {
 public:
  explicit configured_facts(const config_index& model) : model_(model) {}
  /// True where users.conf's [general], or the configured section
  /// `number` with its templates, names both read and write rights: what
  /// a manager login made of the section may do.
  bool names_manager_rights(const std::string& number);
  /// True where the configured section `number` has a secret (or
  /// md5secret) that Asterisk reads as not empty, [general]'s included.
  bool has_secret(const std::string& number);
  /// The value of `key` the configured section `number` has (its
  /// templates' and [general]'s included), trimmed; "" where it has none.
  std::string value_of(const std::string& number, const std::string& key);

 private:
  void read_general();
  bool read_sections(const std::string& number);

  const config_index& model_;
  bool general_read_ = false;
  bool sections_read_ = false;
  std::vector<section_line> general_;
  std::vector<std::string_view> names_;  // of every section read, sorted
  bool general_names_rights_ = false;
  std::set<std::string, std::less<>> with_rights_;
  std::set<std::string, std::less<>> with_secret_;
  std::map<std::string, std::map<std::string, std::string>, std::less<>> values_;
};

/// Why a replace's cell looks changed by a spreadsheet from the value
/// `configured` the section has, or "": an all-digit cell that is the value
/// without its leading zeros, or the value with some of its non-ASCII
/// characters come back as "?" (a save in a code page that lacks them).
std::string_view spreadsheet_change(std::string_view cell, std::string_view configured);

/// An export's note on standard error of a section it leaves out, and why.
void write_not_exported(std::string_view name, std::string_view reason, std::ostream& err);

/// A derived file's comment on a section it leaves out, and why.
void write_not_carried(std::string_view name, std::string_view reason, text_builder& out);

/// What carrying the extensions to a derived file came to.
struct derived_carriage {
  int carried = 0;
  /// Number and reason: the reason as the derived file and an export say
  /// it, quoting a line, and as the run log says it, naming its place.
  struct not_carried_section {
    std::string number;
    std::string reason;
    std::string reason_in_log;
  };
  std::vector<not_carried_section> not_carried;
  /// The numbers carried with a value changed to fit the file (a
  /// fullname's commas as blanks).
  std::vector<std::string> changed;
};

/// A derived file's text, made one extension at a time: each numbered
/// section Asterisk makes an extension of, in order, with its values
/// (which it keeps nothing of).
class derived_text {
 public:
  virtual ~derived_text() = default;
  virtual void add(const extension_values& values) = 0;
  /// The text, and what it carried.
  virtual void finish(std::string& text, derived_carriage& carriage) = 0;
};

/// True where `section` is a numbered one Asterisk makes an extension of:
/// what a derived file carries.
bool makes_an_extension(const configured_section& section);

/// Hands every such section of `model`, in order, to each of `texts`:
/// one walk over the sections, each read in turn and its values gathered
/// once for all. The texts are finished by the caller.
void add_every_extension(const config_index& model, const std::vector<derived_text*>& texts);

}  // namespace bulk_users
