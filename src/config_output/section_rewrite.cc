#include "config_output/section_rewrite.h"

#include "common/messages.h"
#include "config_output/section_format.h"

namespace bulk_users {

void section_rewrite::remove_numbers(const std::vector<std::string>& numbers, std::ostream& log) {
  for (const std::string& number : numbers) {
    if (done_.count(number) != 0) continue;
    const indexed_section* section = index_.find(number);
    if (section == nullptr) {
      log << EXTENSION_BEFORE << number << NOT_CONFIGURED_AFTER;
      continue;
    }
    if (const std::string_view why = index_.why_not_removable(*section); !why.empty()) {
      log << EXTENSION_BEFORE << number << CANNOT_REMOVE_MIDDLE << why << CHECK_IT_AFTER;
      continue;
    }
    for (const byte_range& range : config_index::removal_ranges(*section)) {
      edits_.push_back({range.from, range.to, ""});
    }
    done_.insert(number);
    removed_.push_back(number);
  }
}

bool section_rewrite::replaces(const std::string& number) const {
  if (done_.count(number) != 0) return false;
  const indexed_section* section = index_.find(number);
  return section != nullptr && index_.why_not_replaceable(*section).empty();
}

std::string section_rewrite::section_text(const extension_record& record, section_form form) const {
  return format_section(record, form, tpl_);
}

// The first header of the number is rewritten where it stands, after the
// blank lines before it; any later one of that name is removed.
int section_rewrite::replace_extension_section(const extension_record& record, section_form form) {
  const std::string& number = record[FIELD_NUMBER];
  if (!replaces(number)) return -1;
  const indexed_section& section = *index_.find(number);
  std::string text = section_text(record, form);
  text.erase(0, text.find('['));  // the blank lines before it stay as they are
  bool first = true;
  for (const section_span& span : section.spans) {
    if (first) {
      edits_.push_back({span.header, span.end, text});
    } else {
      edits_.push_back({span.start, span.end, ""});
    }
    first = false;
  }
  done_.insert(number);
  replaced_.push_back(number);
  return 0;
}

int section_rewrite::append_extension_section(const extension_record& record, section_form form) {
  appended_ += section_text(record, form);
  added_.push_back(record[FIELD_NUMBER]);
  return 0;
}

std::string section_rewrite::new_text() const { return edited_text(old_, edits_) + appended_; }

}  // namespace bulk_users
