// The upload name comes from outside and the file lies in /tmp, where
// anyone may plant links and FIFOs. So:
//  - the name MUST be a plain file name, checked before anything runs on it;
//  - an existing path that is not a regular file MUST be refused before the
//    converter runs on it;
//  - the open MUST NOT follow a symlink or block, and the opened descriptor
//    MUST be a regular file.
#include "extension_sources/upload_import.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/constants.h"
#include "common/text.h"
#include "common/unique_fd.h"

extern char** environ;

namespace bulk_users {
namespace {

// One read of the upload file: at most 499 characters, ending after a LF.
constexpr int UPLOAD_READ_BUFFER = 500;
// A 34th piece only proves the line has too many fields.
constexpr int MAX_PIECES = EXTENSION_FIELDS + 1;

// "Line %3d", the start of every message about an upload line.
std::string line_label(long long line_number) {
  char label[32];
  std::snprintf(label, sizeof label, "Line %3lld", line_number);
  return label;
}

void run_converter(const std::string& converter, const std::string& path) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  // The converter runs as root too: it gets no descriptor of this run.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  char* argv[] = {const_cast<char*>(converter.c_str()), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, converter.c_str(), &actions, nullptr, argv, environ) == 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

bool exists_as_other_than_regular_file(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::FILE* open_regular_file(const std::string& path) {
  unique_fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  std::FILE* file = ::fdopen(fd.get(), "r");
  if (file != nullptr) fd.release();
  return file;
}

void report_open_failure(const std::string& name, const std::string& path, mode_context& ctx) {
  ctx.out << FILE_NOT_OPEN_BEFORE << path << FILE_NOT_OPEN_AFTER;
  ctx.log << name << " is not open,fail!\n";
}

// A read as C text: it ends at the first NUL.
bool next_read(std::FILE* file, char (&buffer)[UPLOAD_READ_BUFFER], std::string_view& read) {
  if (std::fgets(buffer, sizeof buffer, file) == nullptr) return false;
  read = std::string_view(buffer, std::strlen(buffer));
  return true;
}

long long count_reads(std::FILE* file) {
  char buffer[UPLOAD_READ_BUFFER];
  std::string_view read;
  long long reads = 0;
  while (next_read(file, buffer, read)) ++reads;
  return reads;
}

struct split_result {
  int pieces = 0;
  int long_field = -1;  // first field longer than FIELD_WIDTH, or -1
};

// Takes the comma-separated pieces of a read into the record's fields.
split_result split_read(std::string_view read, extension_record& record, std::ostream& out) {
  split_result split;
  while (!read.empty() && split.pieces < MAX_PIECES) {
    std::size_t comma = read.find(',');
    std::string_view piece = read.substr(0, comma);
    if (split.pieces < EXTENSION_FIELDS) {
      record[split.pieces] = piece;
      if (piece.size() > FIELD_WIDTH && split.long_field < 0) split.long_field = split.pieces;
    }
    ++split.pieces;
    if (comma == std::string_view::npos) {
      if (!piece.empty()) out << "tmp0=" << piece;
      break;
    }
    read.remove_prefix(comma + 1);
    if (read.empty() && split.pieces < MAX_PIECES) {
      // A read that ends in a comma: its last piece is empty.
      if (split.pieces < EXTENSION_FIELDS) record[split.pieces].clear();
      ++split.pieces;
    }
  }
  return split;
}

// Checks field 0; true when it is a number (a message is written for every
// fault but white space).
bool check_extension_number(const std::string& number, const std::string& label,
                            std::ostream& log) {
  bool good = true;
  for (char c : number) {
    if (is_white_space(c)) {
      good = false;
    } else if (!is_digit(c)) {
      log << label << ":Your extension number(" << number << ") is not digit, please check it.\n";
      return false;
    }
  }
  if (number.empty()) {
    log << label << ":Extension NO is empty, please check it.\n";
    return false;
  }
  return good;
}

void trim_line_end(std::string& field) {
  if (!field.empty() && field.back() == '\n') field.pop_back();
  if (!field.empty() && field.back() == '\r') field.pop_back();
}

void import_read(std::string_view read, long long line_number, extension_record& record,
                 mode_context& ctx) {
  const std::string label = line_label(line_number);
  if (!read.empty() && (read[0] == '#' || read[0] == ';')) {
    ctx.out << label << ": first char is # or ;\n";
    return;
  }
  const split_result split = split_read(read, record, ctx.out);
  if (split.pieces <= 1) return;
  if (split.pieces != EXTENSION_FIELDS) {
    ctx.log << label << ":informations of extension have no 33 data fileds, please check it.\n";
    return;
  }
  bool good = check_extension_number(record[FIELD_NUMBER], label, ctx.log);
  trim_line_end(record[FIELD_PICKUPGROUP]);
  if (!good) return;
  if (split.long_field >= 0) {
    ctx.log << label << ":field " << split.long_field << " is longer than " << FIELD_WIDTH
            << " characters, please check it.\n";
    return;
  }
  if (ctx.numbers.find_existing_number(record[FIELD_NUMBER])) {
    ctx.log << label << ":Extension NO.(" << record[FIELD_NUMBER] << ALREADY_EXISTED;
    return;
  }
  // An extension without a secret would let anyone register as it.
  if (record[FIELD_SECRET].empty() &&
      make_random_password(ctx.random, record[FIELD_SECRET], ctx.log) != 0) {
    return;
  }
  ctx.writer.append_extension_section(record, section_form::full);
}

}  // namespace

bool is_plain_upload_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.size() <= MAX_UPLOAD_NAME;
}

mode_outcome import_upload_file(const std::string& name, const std::string& upload_dir,
                                const std::string& converter, mode_context& ctx) {
  const std::string path = upload_dir + name;
  if (!is_plain_upload_name(name) || exists_as_other_than_regular_file(path)) {
    report_open_failure(name, path, ctx);
    return mode_outcome::stopped;
  }
  run_converter(converter, path);
  std::FILE* file = open_regular_file(path);
  if (file == nullptr) {
    report_open_failure(name, path, ctx);
    return mode_outcome::stopped;
  }
  const long long excess = count_reads(file) - (MAX_EXTENSIONS - ctx.numbers.count());
  if (excess > 0) {
    ctx.log << "More than " << excess
            << " of your upload file,the maximum of 500 extensions in your pbx,please check it \n";
    std::fclose(file);
    return mode_outcome::stopped;
  }
  std::rewind(file);
  char buffer[UPLOAD_READ_BUFFER];
  std::string_view read;
  extension_record record;
  for (long long line_number = 1; next_read(file, buffer, read); ++line_number) {
    import_read(read, line_number, record, ctx);
  }
  std::fclose(file);
  return mode_outcome::completed;
}

}  // namespace bulk_users
