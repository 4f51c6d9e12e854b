// Appends extension sections to USERS_CONFIG_FILE.
#pragma once

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>

#include "common/unique_fd.h"
#include "config_output/extension_record.h"
#include "config_output/extension_sink.h"
#include "pbx_state/settings_template.h"

namespace bulk_users {

/// The section text of the full form, leading empty lines included.
std::string format_full_section(const extension_record& record);
void format_full_section(const extension_record& record, std::string& out);

/// The section text of the template form, leading empty lines included.
std::string format_template_section(const extension_record& record, const settings_template& tpl);
void format_template_section(const extension_record& record, const settings_template& tpl,
                             std::string& out);

/// Draws a fresh secret into its argument; 0, or -1 after writing why.
using secret_source = std::function<int(std::string& secret)>;

/// Appends whole sections to one configuration file through one descriptor
/// for the run (opened at the first append) and keeps the last writer result.
class section_writer final : public extension_sink {
 public:
  /// A configuration the writer creates is private to root and Asterisk:
  /// Asterisk's run group (by `asterisk_conf`, else the configuration
  /// directory's group) and SECRET_FILE_MODE. With `draw_secret`, a record
  /// whose secret Asterisk would read as empty gets a drawn one first: such
  /// a secret would let anyone register.
  section_writer(std::string users_config_file, const settings_template& tpl, std::ostream& out,
                 std::string asterisk_conf = "", secret_source draw_secret = nullptr)
      : path_(std::move(users_config_file)),
        asterisk_conf_(std::move(asterisk_conf)),
        draw_secret_(std::move(draw_secret)),
        tpl_(tpl),
        out_(out) {}
  ~section_writer() override {
    if (fd_.valid()) close_configuration();
  }
  section_writer(const section_writer&) = delete;
  section_writer& operator=(const section_writer&) = delete;

  /// Appends one section; 0, or -1 after printing the failure on stdout.
  /// The result becomes the last writer result; a secret that cannot be
  /// drawn gives -1 and leaves it as it was.
  int append_extension_section(const extension_record& record, section_form form) override;

  /// Flushes this run's sections to disk and closes the file; -1 (which
  /// also becomes the last writer result) after printing the failure on stdout.
  int flush_appended_sections();

  /// The result of the last append (or flush failure); 0 before any.
  int last_result() const { return last_result_; }
  /// True once a section of this run reached the file.
  bool appended() const { return appended_; }

 private:
  int open_configuration();
  int reserve(std::size_t bytes);
  void release_reservation();
  void close_configuration();
  int append_section_text(const std::string& section);
  int report_write_failure();

  std::string path_;
  std::string asterisk_conf_;
  secret_source draw_secret_;
  extension_record with_secret_;  // a record whose secret was drawn
  const settings_template& tpl_;
  std::ostream& out_;
  int last_result_ = 0;
  unique_fd fd_;
  off_t size_ = 0;          // the file's end, known while the run lock is held
  off_t reserved_end_ = 0;  // space is reserved up to here
  bool can_reserve_ = true;
  bool noted_ = false;  // a pending-section note is on the file
  bool appended_ = false;
  bool created_file_ = false;
  std::string section_;
};

}  // namespace bulk_users
