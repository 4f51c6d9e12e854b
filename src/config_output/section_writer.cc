// Rules for appending to USERS_CONFIG_FILE, which Asterisk reads:
//  - The caller MUST hold the run lock, so nothing else appends while this
//    run's descriptor is open and the file's end is known.
//  - A section MUST reach the file in one write() on the run's O_APPEND
//    descriptor: Asterisk takes no lock and may read at any moment.
//  - The section's bytes MUST be reserved before the write where the
//    filesystem can reserve, so a full disk refuses a section before any
//    byte of it is written.
//  - A failed write MUST leave the file with exactly the bytes it had before
//    the call; a file the run created stays, empty.
//  - A write that spans a page boundary MUST be noted on the file first
//    (see torn_section.cc): SIGKILL can cut it between pages, and only the
//    next run can undo that.
//  - Sections MUST be on disk before the run reports success.
#include "config_output/section_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/file_layer.h"
#include "common/messages.h"
#include "config_output/section_format.h"
#include "pbx_state/torn_section.h"

namespace bulk_users {
namespace {

// Space is reserved a block of sections at a time, so a reservation costs
// one call per many sections; near a full disk it shrinks to the section.
constexpr off_t RESERVE_BLOCK = 64 * 1024;

bool reservation_unsupported(int error) { return error == EOPNOTSUPP || error == ENOSYS; }

}  // namespace

int section_writer::append_extension_section(const extension_record& record, section_form form) {
  // One buffer for the run: sections are formatted without allocating.
  format_section(record, form, tpl_, section_);
  last_result_ = append_section_text(section_);
  if (last_result_ == 0) appended_numbers_.push_back(record[FIELD_NUMBER]);
  return last_result_;
}

int section_writer::open_configuration() {
  if (fd_ >= 0) return 0;
  const int fd = config_.open_for_append(asterisk_conf_);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    write_message(out_, CANNOT_OPEN_FOR_APPENDING, config_.path());
    return -1;
  }
  fd_ = fd;
  size_ = st.st_size;
  if (size_before_ < 0) size_before_ = size_;
  reserved_end_ = size_;
  return 0;
}

int section_writer::reserve(std::size_t bytes) {
  const off_t end = size_ + static_cast<off_t>(bytes);
  if (!can_reserve_ || end <= reserved_end_) return 0;
  for (off_t length : {std::max(RESERVE_BLOCK, end - size_), end - size_}) {
    if (reserve_space(fd_, size_, length) == 0) {
      reserved_end_ = size_ + length;
      return 0;
    }
    if (reservation_unsupported(errno)) {
      can_reserve_ = false;  // write-then-undo is all this filesystem allows
      return 0;
    }
  }
  return -1;
}

void section_writer::close_configuration() {
  release_reservation();
  // The noted write completed or was undone: the note is stale either way.
  if (noted_) remove_pending_note(fd_);
  noted_ = false;
}

void section_writer::release_reservation() {
  if (reserved_end_ > size_) {
    // Unused reserved space past the end is given back; where it cannot
    // be, it stays allocated but unseen, which harms nothing.
    give_back_space(fd_, size_, reserved_end_ - size_);
  }
  reserved_end_ = size_;
}

int section_writer::append_section_text(const std::string& section) {
  if (open_configuration() != 0) return -1;
  if (reserve(section.size()) != 0) return report_write_failure();
  if (spans_page_boundary(size_, section.size())) {
    // Without its note a torn write could not be told from an edit.
    if (note_pending_section(fd_, size_, section) != 0) return report_write_failure();
    noted_ = true;
  }
  const ssize_t written = append_once(fd_, section);
  if (written != static_cast<ssize_t>(section.size())) {
    // Under the run lock the file ends with exactly what this call wrote.
    if (written > 0) {
      // Should the cut fail too, nothing more can be done; the failure is reported.
      best_effort(cut_file(fd_, size_));
      reserved_end_ = size_;  // the truncation freed the reservation too
    }
    return report_write_failure();
  }
  size_ += written;
  ++appended_count_;
  appended_digest_.add(section);
  appended_text_ += section;
  return 0;
}

int section_writer::flush_appended_sections() {
  if (fd_ < 0) return 0;
  close_configuration();
  fd_ = -1;
  const bool flushed = appended_count_ == 0 || config_.sync_appended() == 0;
  if (!flushed) last_result_ = report_write_failure();
  return flushed ? 0 : -1;
}

int section_writer::report_write_failure() {
  write_message(out_, CANNOT_APPEND, config_.path());
  return -1;
}

}  // namespace bulk_users
