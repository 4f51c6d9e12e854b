// Appends extension sections to USERS_CONFIG_FILE.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/digest.h"
#include "config_output/extension_record.h"
#include "config_output/extension_sink.h"
#include "pbx_state/config_file.h"
#include "pbx_state/settings_template.h"

namespace bulk_users {

/// Appends whole sections to the run's configuration file, through its one
/// descriptor, and keeps the last writer result.
class section_writer final : public extension_sink {
 public:
  /// A configuration the writer creates is private to root and Asterisk:
  /// Asterisk's run group (by `asterisk_conf`, else the configuration
  /// directory's group) and SECRET_FILE_MODE.
  section_writer(config_file& config, const settings_template& tpl, std::ostream& out,
                 std::string asterisk_conf = "")
      : config_(config), asterisk_conf_(std::move(asterisk_conf)), tpl_(tpl), out_(out) {}
  ~section_writer() override {
    if (fd_ >= 0) close_configuration();
  }
  section_writer(const section_writer&) = delete;
  section_writer& operator=(const section_writer&) = delete;

  /// Appends one section; 0, or -1 after printing the failure on stdout.
  /// The result becomes the last writer result.
  [[nodiscard]] int append_extension_section(const extension_record& record,
                                             section_form form) override;

  /// Flushes this run's sections to disk and closes the file; -1 (which
  /// also becomes the last writer result) after printing the failure on stdout.
  [[nodiscard]] int flush_appended_sections();

  /// The result of the last append (or flush failure); 0 before any.
  [[nodiscard]] int last_result() const { return last_result_; }
  /// True once a section of this run reached the file.
  bool appended() const { return appended_count_ > 0; }
  /// How many sections of this run reached the file.
  [[nodiscard]] int appended_count() const { return appended_count_; }
  /// The file's size before this run's first append, and now.
  off_t size_before() const { return size_before_; }
  off_t size_now() const { return size_; }
  /// The digest of the bytes this run appended, a stream_digest of them.
  std::uint64_t appended_digest() const { return appended_digest_.value(); }
  /// The bytes this run appended, in order.
  const std::string& appended_text() const { return appended_text_; }
  /// The numbers whose sections reached the file, in order.
  const std::vector<std::string>& appended_numbers() const { return appended_numbers_; }

 private:
  [[nodiscard]] int open_configuration();
  [[nodiscard]] int reserve(std::size_t bytes);
  void release_reservation();
  void close_configuration();
  [[nodiscard]] int append_section_text(const std::string& section);
  [[nodiscard]] int report_write_failure();

  config_file& config_;
  std::string asterisk_conf_;
  const settings_template& tpl_;
  std::ostream& out_;
  int last_result_ = 0;
  int fd_ = -1;             // the configuration's, while this run appends
  off_t size_ = 0;          // the file's end, known while the run lock is held
  off_t reserved_end_ = 0;  // space is reserved up to here
  bool can_reserve_ = true;
  bool noted_ = false;  // a pending-section note is on the file
  int appended_count_ = 0;
  off_t size_before_ = -1;
  std::vector<std::string> appended_numbers_;
  stream_digest appended_digest_;
  std::string appended_text_;
  std::string section_;
};

}  // namespace bulk_users
