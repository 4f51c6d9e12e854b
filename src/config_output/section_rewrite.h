// A remove or a replace: the configuration's new text, made in memory from
// its current bytes and put in place whole, so that a request changes all
// it asked for or nothing.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/refusal.h"
#include "config_output/extension_sink.h"
#include "pbx_state/config_index.h"
#include "pbx_state/settings_template.h"

namespace bulk_users {

class section_rewrite final : public extension_sink {
 public:
  /// From the configuration's text as `index` read it.
  section_rewrite(const config_index& index, const settings_template& tpl)
      : old_(index.text()), index_(index), tpl_(tpl) {}

  /// Removes every section of each of `numbers`, once each, writing to
  /// `log` why one is not configured or cannot be removed.
  void remove_numbers(const std::vector<std::string>& numbers, std::ostream& log);

  bool replaces(const std::string& number) const override;
  bool rewrites_in_place() const override { return true; }
  std::string_view why_not_replaced(const std::string& number) const override;
  std::string configured_as(const std::string& number) const override;
  [[nodiscard]] int replace_extension_section(const extension_record& record,
                                              section_form form) override;
  /// Appended at the end, as a run appends it.
  [[nodiscard]] int append_extension_section(const extension_record& record,
                                             section_form form) override;

  /// The configuration's new text.
  std::string new_text() const;
  bool changes() const { return !edits_.empty() || !appended_.empty(); }

  const std::vector<std::string>& removed() const { return removed_; }
  /// The numbers remove_numbers left, each with its reason.
  const refusal_list& not_removed() const { return not_removed_; }
  const std::vector<std::string>& replaced() const { return replaced_; }
  const std::vector<std::string>& added() const { return added_; }
  /// Sections a replace would leave byte for byte as they are.
  const std::vector<std::string>& unchanged() const { return unchanged_; }
  /// For each replaced number, in order, the keys whose values change.
  const std::vector<std::pair<std::string, std::string>>& changed_keys() const {
    return changed_keys_;
  }

 private:
  std::string section_text(const extension_record& record, section_form form) const;

  std::string_view old_;
  const config_index& index_;
  const settings_template& tpl_;
  std::vector<byte_edit> edits_;
  std::string appended_;
  std::set<std::string, std::less<>> done_;  // numbers removed or replaced
  std::vector<std::string> removed_;
  refusal_list not_removed_;
  std::vector<std::string> replaced_;
  std::vector<std::string> added_;
  std::vector<std::string> unchanged_;
  std::vector<std::pair<std::string, std::string>> changed_keys_;
};

}  // namespace bulk_users
