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
#include <cstdio>
#include <optional>

#include "common/file_io.h"
#include "common/messages.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "config_output/upload_columns.h"
#include "pbx_state/secret_file_rights.h"
#include "pbx_state/torn_section.h"

namespace bulk_users {
namespace {

constexpr std::string_view SECTION_START = "\n\n";

void append_value(std::string& out, std::string_view value) {
  // Asterisk ends a value at ";" (a comment); "\;" is its escape for a
  // literal semicolon, so a value can neither be cut nor hide later lines.
  for (std::size_t semicolon; (semicolon = value.find(';')) != std::string_view::npos;) {
    out.append(value.substr(0, semicolon)).append("\\;");
    value.remove_prefix(semicolon + 1);
  }
  out.append(value);
}

void append_list(std::string& out, std::string_view value) {
  // Upload columns are comma-separated, so list items arrive split by ";".
  const std::size_t start = out.size();
  out.append(value);
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), ';', ',');
}

void append_line(std::string& out, std::string_view before, std::string_view value) {
  out += before;
  append_value(out, value);
  out += '\n';
}

void append_header(std::string& out, std::string_view number) {
  out += '[';
  append_value(out, number);
  out += "]\n";
}

// One line of a template section: a record field behind fixed text, a
// fixed line, or the settings line of a key.
struct template_line {
  enum class source { field, fixed, setting } from;
  std::string_view text;  // before the field, or the fixed line
  int field = 0;
  setting_key key = setting_key::transfer;
};

constexpr template_line field_line(std::string_view before, int field) {
  return {template_line::source::field, before, field, setting_key::transfer};
}
constexpr template_line fixed_line(std::string_view line) {
  return {template_line::source::fixed, line, 0, setting_key::transfer};
}
constexpr template_line setting_line(setting_key key) {
  return {template_line::source::setting, "", 0, key};
}

// Lines 3 to 33 of a template section, in file order.
constexpr template_line TEMPLATE_LINES[] = {
    field_line("cid_number = ", FIELD_NUMBER),
    setting_line(setting_key::transfer),
    field_line("mailbox = ", FIELD_MAILBOX),
    setting_line(setting_key::type),
    fixed_line("qualify = yes\n"),
    setting_line(setting_key::hasdirectory),
    setting_line(setting_key::call_limit),
    setting_line(setting_key::host),
    fixed_line("callgroup  = 1\n"),
    fixed_line("pickupgroup  = 1\n"),
    field_line("context = DLPN_", FIELD_DIAL_RULE),
    field_line("fullname = ", FIELD_NUMBER),
    field_line("secret = ", FIELD_SECRET),
    setting_line(setting_key::hasvoicemail),
    setting_line(setting_key::vmsecret),
    fixed_line("email = \n"),
    setting_line(setting_key::delete_),
    setting_line(setting_key::hassip),
    setting_line(setting_key::hasiax),
    fixed_line("dahdichan = \n"),
    setting_line(setting_key::hasmanager),
    setting_line(setting_key::nat),
    setting_line(setting_key::dtmfmode),
    setting_line(setting_key::hasagent),
    setting_line(setting_key::callwaiting),
    setting_line(setting_key::videosupport),
    setting_line(setting_key::transport),
    setting_line(setting_key::encryption),
    setting_line(setting_key::srtpcapable),
    setting_line(setting_key::disallow),
    setting_line(setting_key::allow),
};

// Opens for appending and tells whether this call created the file. A new
// configuration holds secrets from its first byte: it is made private, then
// opened to Asterisk's group alone; failing that it stays private.
int open_for_append(const std::string& path, const std::string& asterisk_conf, bool& created) {
  for (;;) {
    int fd = open_file(path, O_WRONLY | O_APPEND).release();
    if (fd >= 0 || errno != ENOENT) {
      created = false;
      return fd;
    }
    fd = open_file(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0600).release();
    if (fd >= 0 || errno != EEXIST) {
      created = fd >= 0;
      if (created) (void)give_secret_file_rights(fd, asterisk_conf, directory_of(path));
      return fd;
    }
    // Created by a process outside the run lock between the two opens.
  }
}

int sync_directory_of(const std::string& path) {
  unique_fd fd = open_file(directory_of(path), O_RDONLY | O_DIRECTORY);
  if (!fd.valid() || ::fsync(fd.get()) != 0) return -1;
  return fd.close();
}

// Space is reserved a block of sections at a time, so a reservation costs
// one call per many sections; near a full disk it shrinks to the section.
constexpr off_t RESERVE_BLOCK = 64 * 1024;

bool reservation_unsupported(int error) { return error == EOPNOTSUPP || error == ENOSYS; }

}  // namespace

void format_full_section(const extension_record& record, std::string& out) {
  out.assign(SECTION_START);
  append_header(out, record[FIELD_NUMBER]);
  for (const int field : FULL_LINE_ORDER) {
    const upload_column& column = UPLOAD_COLUMNS[field];
    const std::string& value = record[field];
    out += column.line_before;
    if (value.empty()) {
      out += column.when_empty;
    } else if (column.rule == value_rule::list) {
      append_list(out, value);
    } else {
      append_value(out, value);
    }
    out += '\n';
  }
  if (!record[FIELD_DENY].empty()) {
    append_line(out, UPLOAD_COLUMNS[FIELD_DENY].line_before, record[FIELD_DENY]);
    append_line(out, UPLOAD_COLUMNS[FIELD_PERMIT].line_before, record[FIELD_PERMIT]);
  }
}

std::string format_full_section(const extension_record& record) {
  std::string out;
  format_full_section(record, out);
  return out;
}

void format_template_section(const extension_record& record, const settings_template& tpl,
                             std::string& out) {
  out.assign(SECTION_START);
  append_header(out, record[FIELD_NUMBER]);
  for (const auto& line : TEMPLATE_LINES) {
    switch (line.from) {
      case template_line::source::field:
        append_line(out, line.text, record[line.field]);
        break;
      case template_line::source::fixed:
        out += line.text;
        break;
      case template_line::source::setting:
        out += tpl.line(line.key);
        break;
    }
  }
}

std::string format_template_section(const extension_record& record, const settings_template& tpl) {
  std::string out;
  format_template_section(record, tpl, out);
  return out;
}

int section_writer::append_extension_section(const extension_record& given, section_form form) {
  const extension_record* record = &given;
  if (draw_secret_ && reads_as_empty(given[FIELD_SECRET])) {
    with_secret_ = given;
    if (draw_secret_(with_secret_[FIELD_SECRET]) != 0) return -1;
    record = &with_secret_;
  }
  // One buffer for the run: sections are formatted without allocating.
  if (form == section_form::full) {
    format_full_section(*record, section_);
  } else {
    format_template_section(*record, tpl_, section_);
  }
  last_result_ = append_section_text(section_);
  return last_result_;
}

int section_writer::open_configuration() {
  if (fd_.valid()) return 0;
  bool created = false;
  unique_fd fd(open_for_append(path_, asterisk_conf_, created));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    out_ << CANNOT_OPEN_BEFORE << path_ << CANNOT_OPEN_OR_WRITE_AFTER;
    return -1;
  }
  created_file_ = created_file_ || created;
  fd_ = std::move(fd);
  size_ = st.st_size;
  reserved_end_ = size_;
  return 0;
}

int section_writer::reserve(std::size_t bytes) {
  const off_t end = size_ + static_cast<off_t>(bytes);
  if (!can_reserve_ || end <= reserved_end_) return 0;
  for (off_t length : {std::max(RESERVE_BLOCK, end - size_), end - size_}) {
    if (::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, size_, length) == 0) {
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
  if (noted_) remove_pending_note(fd_.get());
  noted_ = false;
}

void section_writer::release_reservation() {
  if (reserved_end_ > size_) {
    // Unused reserved space past the end is given back: a hole punched
    // frees it where the filesystem allows (tmpfs); ext4 frees it only on a
    // truncation to the file's size, made while nobody has grown the file.
    // Failing both it stays allocated but unseen, which harms nothing.
    if (::fallocate(fd_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, size_,
                    reserved_end_ - size_) != 0) {
    }
    struct stat st;
    if (::fstat(fd_.get(), &st) == 0 && st.st_size == size_ && ::ftruncate(fd_.get(), size_) != 0) {
    }
  }
  reserved_end_ = size_;
}

int section_writer::append_section_text(const std::string& section) {
  if (open_configuration() != 0) return -1;
  if (reserve(section.size()) != 0) return report_write_failure();
  if (spans_page_boundary(size_, section.size())) {
    // Without its note a torn write could not be told from an edit.
    if (note_pending_section(fd_.get(), size_, section) != 0) return report_write_failure();
    noted_ = true;
  }
  ssize_t written;
  while ((written = ::write(fd_.get(), section.data(), section.size())) < 0 && errno == EINTR) {
  }
  if (written != static_cast<ssize_t>(section.size())) {
    // Under the run lock the file ends with exactly what this call wrote.
    if (written > 0) {
      if (::ftruncate(fd_.get(), size_) != 0) {
        // Nothing more can be done here; the failure below is reported.
      }
      reserved_end_ = size_;  // the truncation freed the reservation too
    }
    return report_write_failure();
  }
  size_ += written;
  appended_ = true;
  return 0;
}

int section_writer::flush_appended_sections() {
  if (!fd_.valid()) return 0;
  close_configuration();
  const bool flushed = !appended_ || (::fsync(fd_.get()) == 0 && fd_.close() == 0 &&
                                      (!created_file_ || sync_directory_of(path_) == 0));
  fd_.close();
  if (!flushed) last_result_ = report_write_failure();
  return flushed ? 0 : -1;
}

int section_writer::report_write_failure() {
  out_ << CANNOT_WRITE_BEFORE << path_ << CANNOT_OPEN_OR_WRITE_AFTER;
  return -1;
}

}  // namespace bulk_users
