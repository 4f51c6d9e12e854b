// The rules are Asterisk's own (main/config.c), so that what the tool
// exports, and carries to PJSIP, is what Asterisk itself would use:
//  - ";" starts a comment unless written "\;"; ";--" opens a block comment
//    and "--;" closes it, nested, across lines, per file; a stray "--;"
//    hides the rest of the file;
//  - "[name](!)" is a template, "[name](a,b)" inherits a's and b's lines in
//    that order before its own, "(+)" adds to an earlier section;
//  - an included file goes on in the includer's current section;
//  - lines of 8191 bytes or more are skipped, a NUL ends a line's text.
// Only files inside the configuration directory are read, and #exec never
// runs. That directory may be writable by Asterisk's account or group, so
// every file is reached as open_trusted_file reaches one (a link only
// where root made it in a directory only root can write); what is not a
// regular file is skipped, as Asterisk skips it; and one reading is
// bounded in depth and in bytes, so a file that includes itself, or a
// huge one, ends the reading instead of the request's memory.
#include "pbx_state/asterisk_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <map>

#include "common/file_layer.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "pbx_state/config_lexer.h"

namespace bulk_users {
namespace {

constexpr std::size_t MAX_LINE = 8191;
static_assert(MAX_LINE <= asterisk_line::MAX_LENGTH, "a line the reader keeps fits its offsets");
// Asterisk's own limit of nested includes.
constexpr int MAX_INCLUDE_DEPTH = 10;
// Far above any PBX's configuration.
constexpr off_t MAX_BYTES_READ = off_t{64} * 1024 * 1024;

}  // namespace

// Reads the files; kept where the reading may go on past the
// configuration's bytes.
class config_reader {
 public:
  config_reader(std::string config_dir, const read_bound& bound, asterisk_config& config)
      : dir_(std::move(config_dir)), bound_(bound), config_(&config) {}

  // 0, -1 when `path` or a file it must include cannot be read.
  int read_file(const std::string& path, bool must_exist, int depth) {
    if (depth == 0) top_file_ = path;
    if (depth > MAX_INCLUDE_DEPTH) return fail(top_file_);
    if (path == bound_.file) return read_bound_file(must_exist, depth);
    trusted_file file;
    if (open_trusted_file(path, O_RDONLY, file) != 0) {
      if (errno == ENOENT && !must_exist) return 0;
      // An included name that is no regular file Asterisk skips, warning.
      if (file.refused == refusal::not_regular && depth > 0) return 0;
      return fail(path);
    }
    if (bound_.identity && file.st.st_dev == bound_.identity->first &&
        file.st.st_ino == bound_.identity->second) {
      return read_bound_file(must_exist, depth);  // the configuration by another name
    }
    return read_lines(file.fd.get(), "", path, depth);
  }

  const std::string& failed_file() const { return failed_; }

  // Reads `more` as bytes appended to the configuration read alone, going
  // on in the state its reading ended in; false where that reading cannot
  // go on (it was read through another file, or twice, or with bytes
  // already appended), nothing then read.
  bool ended_alone() const { return end_.has_value(); }

  bool read_on(std::string_view more, asterisk_config& config, int& status) {
    if (!end_) return false;
    config_ = &config;
    // Where the bytes include the configuration, it is read with them.
    bound_.appended = more;
    file_reading& reading = *end_;
    reading.status = 0;
    read_text(more, reading);
    status = reading.status;
    return true;
  }

 private:
  // A text the lines may view, kept with the config.
  std::string_view kept_text(std::string_view text) { return config_->texts.emplace_back(text); }
  // The configuration's own bytes, kept by the caller where it can.
  std::string_view bound_text(std::string_view text) {
    return bound_.outlives_config ? text : kept_text(text);
  }

  int fail(const std::string& path) {
    if (failed_.empty()) failed_ = path;
    return -1;
  }

  // The configuration, from the bytes the request read.
  int read_bound_file(bool must_exist, int depth) {
    if (bound_.unreadable) return fail(bound_.file);
    if (!bound_.contents) {
      if (must_exist && bound_.appended.empty() && !bound_.missing_is_empty) {
        return fail(bound_.file);
      }
      return read_lines(-1, bound_.appended, bound_.file, depth);
    }
    return read_lines(BOUND_FILE, bound_.appended, bound_.file, depth);
  }

  // `fd` is a descriptor to read, BOUND_FILE for the configuration's bytes,
  // or -1 for no file.
  static constexpr int BOUND_FILE = -2;

  // Where the reading of one file stands.
  struct file_reading {
    int depth = 0;
    int comment = 0;
    int status = 0;
    bool in_file = false;  // its lines are the configuration's own bytes, placed
    off_t at = 0;
    int line_number = 0;
    const std::string* name = nullptr;
    off_t last_blank = -1;     // the blank line right before this one
    off_t earlier_blank = -1;  // and the one before that, where both are
  };

  void read_next_line(std::string_view line, file_reading& reading) {
    const off_t next = reading.at + static_cast<off_t>(line.size()) + 1;
    // A section the tool appends begins with two empty lines: those are
    // the ones that go with it.
    const off_t blank_from =
        reading.earlier_blank >= 0 ? reading.earlier_blank : reading.last_blank;
    place_ = reading.in_file ? line_place{reading.at, next, blank_from} : line_place{};
    const bool outside_comment = reading.comment == 0;
    line_file_ = reading.name;
    line_number_ = ++reading.line_number;
    if (reading.status == 0) reading.status = read_line(line, reading.comment, reading.depth);
    if (reading.in_file) extend_over_block_comment(outside_comment, reading.comment, next);
    if (outside_comment && reading.comment == 0 && trimmed(line).empty()) {
      reading.earlier_blank = reading.last_blank;
      reading.last_blank = reading.at;
    } else {
      reading.earlier_blank = reading.last_blank = -1;
    }
    reading.at = next;
  }

  int read_lines(int fd, std::string_view appended, const std::string& path, int depth) {
    // Offsets are kept for the configuration's own bytes alone, so that a
    // request can cut or replace its sections; a configuration that
    // includes itself is read again, but placed once.
    const bool is_bound = fd == BOUND_FILE;
    if (is_bound && placing_) config_->read_again = true;
    file_reading reading;
    reading.depth = depth;
    reading.in_file = is_bound && !placing_;
    const bool placing_here = reading.in_file;
    if (placing_here) placing_ = true;
    reading.name = &config_->file_names.emplace_back(path.substr(path.find_last_of('/') + 1));
    // Past the budget the reading stops: a byte more than it tells.
    const off_t budget = MAX_BYTES_READ - bytes_read_ + 1;
    int read = 0;
    if (is_bound) {
      const std::string_view text = *bound_.contents;
      read_text(bound_text(text.substr(0, static_cast<std::size_t>(std::min<off_t>(
                                              budget, static_cast<off_t>(text.size()))))),
                reading);
    } else if (fd >= 0) {
      std::string& text = config_->texts.emplace_back();
      read = read_up_to(fd, budget, text);
      if (read == 0) read_text(text, reading);
    }
    if (placing_here) placing_ = false;
    bytes_read_ += reading.at;
    if (bytes_read_ > MAX_BYTES_READ) return fail(top_file_);
    if (read != 0) return fail(path);
    reading.in_file = false;
    if (!appended.empty()) read_text(bound_text(appended), reading);
    // The configuration read alone, and once, may be read on: what a
    // request appends is read after it as though it were here.
    if (is_bound && depth == 0 && appended.empty() && !config_->read_again && failed_.empty() &&
        bound_.outlives_config) {
      end_ = reading;
    }
    return reading.status;
  }

  // A block comment that a section's line opens goes with the section up
  // to its close: a cut inside it would leave a close that hides the rest
  // of the file.
  void extend_over_block_comment(bool began_outside, int comment, off_t next) {
    // A comment that closes on a header's line ties that header to what
    // came before: cutting or rewriting the line from its start would drop
    // the close, and the comment would hide the rest of the file.
    const bool header_here =
        current_span_ >= 0 && current_span_ != extending_span_ &&
        config_->spans[static_cast<std::size_t>(current_span_)].header == place_.at;
    if (!began_outside && header_here) {
      config_->spans[static_cast<std::size_t>(current_span_)].shares_a_line = true;
    }
    if (!began_outside && extending_span_ >= 0) {
      section_span& extending = config_->spans[static_cast<std::size_t>(extending_span_)];
      extending.end = next;
      extending.shares_a_line |= header_here;
    }
    if (comment == 0) {
      extending_span_ = -1;
    } else if (current_span_ >= 0 && extending_span_ < 0 &&
               config_->spans[static_cast<std::size_t>(current_span_)].end == next) {
      extending_span_ = current_span_;  // its own line opened the comment
    }
  }

  void read_text(std::string_view text, file_reading& reading) {
    while (!text.empty()) {
      const std::size_t lf = text.find('\n');
      read_next_line(text.substr(0, lf), reading);
      text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    }
  }

  int read_line(std::string_view line, int& comment, int depth) {
    line = line.substr(0, line.find('\0'));
    if (line.size() >= MAX_LINE) return 0;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Most lines hold no ";": Asterisk reads their bytes as they stand.
    const bool plain = comment == 0 && line.find(';') == std::string_view::npos;
    const bool touched = !plain && (comment != 0 || line.find(";--") != std::string_view::npos ||
                                    line.find("--;") != std::string_view::npos);
    const bool processed = plain || uncommented(line, comment, kept_);
    // What Asterisk reads of the line stands in its bytes, but where a
    // block comment or a "\;" changed it.
    const bool as_its_bytes = plain || (!touched && line.substr(0, kept_.size()) == kept_);
    std::string_view kept = line;
    if (!plain) kept = as_its_bytes ? line.substr(0, kept_.size()) : std::string_view(kept_);
    const std::string_view text = processed ? trimmed(kept) : std::string_view();
    if (touched) note_hidden_header(line, header_name(text));
    if (!processed) return 0;
    if (text.empty()) return 0;
    if (text[0] == '[') return read_header(text), 0;
    if (current_span_ >= 0 && place_.at >= 0) {
      config_->spans[static_cast<std::size_t>(current_span_)].end = place_.next;
    }
    if (text[0] == '#') return read_directive(text, depth);
    if (current_ < 0) return 0;
    if (!as_its_bytes) kept = kept_text(kept_);  // kept_ serves the next line
    std::string_view key;
    std::string_view value;
    const bool is_setting = split_setting(trimmed(kept), key, value);
    config_->sections[static_cast<std::size_t>(current_)].lines.emplace_back(
        touched ? kept : line, kept, key, value, is_setting, *line_file_, line_number_);
    return 0;
  }

 private:
  // Asterisk never reads a header hidden in a block comment; it is noted
  // so that what is not exported can say why.
  // A header the markers hide, also on a line whose live text holds
  // another ("[2] --;[002]" inside a block comment hides [2]).
  void note_hidden_header(std::string_view line, std::optional<std::string_view> live) {
    std::string shown(line);  // the header as it would read without the markers
    for (const char* marker : {";--", "--;"}) {
      for (std::size_t at; (at = shown.find(marker)) != std::string::npos;) shown.erase(at, 3);
    }
    const lexed_line read = lexed_alone(shown);
    if (const auto name = header_name(read.text); name && name != live) {
      asterisk_section hidden;
      hidden.name = std::string(*name);
      hidden.in_block_comment = true;
      config_->sections.push_back(std::move(hidden));
      const int live_span = current_span_;  // the lines after it still belong there
      open_span(config_->sections.size() - 1);
      current_span_ = live_span;
    }
  }

  // The last section of that name Asterisk reads, or -1.
  int find_section(std::string_view name) const {
    const auto found = last_of_name_.find(name);
    return found == last_of_name_.end() ? -1 : found->second;
  }

  void read_header(std::string_view text) {
    const std::optional<std::string_view> name = header_name(text);
    if (!name) return;  // Asterisk refuses the file; read on
    asterisk_section section;
    section.name = std::string(*name);
    std::string_view options = text.substr(text.find(']') + 1);
    bool adds = false;
    if (!options.empty() && options.front() == '(') {
      options = options.substr(1, options.find(')') - 1);
      for (;;) {
        const std::size_t comma = options.find(',');
        const std::string_view option = trimmed(options.substr(0, comma));
        if (option == "!") {
          section.is_template = true;
        } else if (option == "+") {
          adds = true;
        } else if (!option.empty()) {
          section.bases.emplace_back(option);
        }
        if (comma == std::string_view::npos) break;
        options.remove_prefix(comma + 1);
      }
    }
    if (adds && find_section(section.name) >= 0) {
      current_ = find_section(section.name);
      if (place_.at < 0)
        config_->sections[static_cast<std::size_t>(current_)].has_header_elsewhere = true;
      open_span(static_cast<std::size_t>(current_));
      return;
    }
    section.has_header_elsewhere = place_.at < 0;
    // Sections of one configuration are alike: the last one's length
    // spares this one's growing.
    if (!config_->sections.empty()) section.lines.reserve(config_->sections.back().lines.size());
    for (const std::string& base : section.bases) {
      const int found = find_section(base);
      if (found < 0) {
        if (section.missing_base.empty()) section.missing_base = base;
        continue;
      }
      for (asterisk_line line : config_->sections[static_cast<std::size_t>(found)].lines) {
        line.set_inherited();
        section.lines.push_back(line);
      }
    }
    config_->sections.push_back(std::move(section));
    current_ = static_cast<int>(config_->sections.size()) - 1;
    last_of_name_[config_->sections.back().name] = current_;
    open_span(static_cast<std::size_t>(current_));
  }

  // A header: in the configuration's own bytes, it opens a span.
  void open_span(std::size_t section) {
    current_span_ = -1;
    if (place_.at < 0) return;
    const off_t start = place_.blank_from >= 0 ? place_.blank_from : place_.at;
    config_->spans.push_back({section, start, place_.at, place_.next});
    current_span_ = static_cast<int>(config_->spans.size()) - 1;
  }

  // The file a directive names, inside the configuration directory, or "".
  std::string included_path(std::string_view name) const {
    name = trimmed(name);
    if (name.size() >= 2 && ((name.front() == '"' && name.back() == '"') ||
                             (name.front() == '<' && name.back() == '>'))) {
      name = trimmed(name.substr(1, name.size() - 2));
    }
    if (name.empty()) return "";
    std::string path = name.front() == '/' ? std::string(name) : dir_ + "/" + std::string(name);
    if (path.compare(0, dir_.size() + 1, dir_ + "/") != 0) return "";
    if (path.find("/../") != std::string::npos ||
        (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0)) {
      return "";
    }
    return path;
  }

  int read_directive(std::string_view text, int depth) {
    // The directive's word ends at its first byte of 32 or less, as
    // Asterisk reads it: "#includee" and "#include\"x\"" are no include.
    const std::string_view word = directive_word(text);
    const std::string_view rest = text.substr(word.size() + 1);
    bool must_exist;
    if (is_word(word, {"include"})) {
      must_exist = true;
    } else if (is_word(word, {"tryinclude"})) {
      must_exist = false;
    } else {
      return 0;  // #exec and anything else: never run, never read
    }
    if (current_ >= 0) config_->sections[static_cast<std::size_t>(current_)].holds_include = true;
    const std::string pattern = included_path(rest);
    if (pattern.empty()) return 0;
    // An included file begins in the includer's current section; after it
    // the includer goes on in that section, not in the included file's
    // last one.
    const int section = current_;
    const int span = current_span_;
    int status = 0;
    if (pattern.find_first_of("*?[{") == std::string::npos) {
      status = read_file(pattern, must_exist, depth + 1);
    } else {
      for (const std::string& match : match_trusted_names(pattern)) {
        if (status == 0 && !included_path(match).empty()) {
          status = read_file(match, must_exist, depth + 1);
        }
      }
    }
    current_ = section;
    current_span_ = span;
    return status;
  }

  std::string dir_;
  read_bound bound_;
  asterisk_config* config_;
  int current_ = -1;
  // Where the line being read lies in the configuration's bytes; -1 for
  // another file's lines, or text a request would append.
  struct line_place {
    off_t at = -1;
    off_t next = -1;
    off_t blank_from = -1;  // the (at most two) blank lines right before it begin here
  };
  line_place place_;
  int current_span_ = -1;
  int extending_span_ = -1;  // the span a block comment still open began in
  bool placing_ = false;     // the configuration's own lines are being placed
  std::string kept_;
  std::map<std::string, int, std::less<>> last_of_name_;  // of the sections Asterisk reads
  std::string failed_;
  std::string top_file_;                    // the file the reading began with
  const std::string* line_file_ = nullptr;  // the name of the line being read's file
  int line_number_ = 0;                     // and its number there
  off_t bytes_read_ = 0;                    // of every file so far
  std::optional<file_reading> end_;         // where the configuration read alone ended
};

namespace {

void gather_general(asterisk_config& config) {
  config.general.clear();
  for (const asterisk_section& section : config.sections) {
    if (section.name == "general" && !section.in_block_comment) {
      config.general.insert(config.general.end(), section.lines.begin(), section.lines.end());
    }
  }
}

}  // namespace

config_reading::config_reading() = default;
config_reading::config_reading(std::unique_ptr<config_reader> reader)
    : reader_(std::move(reader)) {}
config_reading::config_reading(config_reading&&) noexcept = default;
config_reading& config_reading::operator=(config_reading&&) noexcept = default;
config_reading::~config_reading() = default;

int config_reading::read_on(std::string_view more, asterisk_config& config,
                            std::string& failed_file) {
  int status = 0;
  if (reader_ == nullptr || !reader_->read_on(more, config, status)) return -1;
  failed_file = reader_->failed_file();
  gather_general(config);
  return status;
}

bool config_reading::can_read_on() const { return reader_ != nullptr; }

asterisk_line::asterisk_line(std::string_view text, std::string_view kept, std::string_view key,
                             std::string_view value, bool is_setting, const std::string& file,
                             int line_number)
    : file_(&file), line_number_(line_number) {
  if (text.size() > MAX_LENGTH || kept.size() > MAX_LENGTH) return;  // never a line read
  text_ = text.data();
  text_size_ = static_cast<std::uint16_t>(text.size());
  const std::less_equal<const char*> no_later;
  const auto within_kept = [&](std::string_view part) {
    return no_later(kept.data(), part.data()) &&
           no_later(part.data() + part.size(), kept.data() + kept.size());
  };
  if (!is_setting || !within_kept(key) || !within_kept(value)) return;
  kept_ = kept.data();
  key_at_ = static_cast<std::uint16_t>(key.data() - kept.data());
  key_size_ = static_cast<std::uint16_t>(key.size());
  value_at_ = static_cast<std::uint16_t>(value.data() - kept.data());
  value_size_ = static_cast<std::uint16_t>(value.size());
  is_setting_ = true;
}

bool reads_true(std::string_view value) {
  return is_word(value, {"yes", "true", "y", "t", "1", "on"});
}

int read_asterisk_config(const std::string& file, const std::string& config_dir,
                         const read_bound& bound, asterisk_config& config, std::string& failed_file,
                         config_reading* reading) {
  config = asterisk_config{};
  std::string dir = config_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  auto reader = std::make_unique<config_reader>(dir, bound, config);
  const int status = reader->read_file(file, false, 0);
  failed_file = reader->failed_file();
  gather_general(config);
  if (reading != nullptr) {
    *reading = status == 0 && file == bound.file && reader->ended_alone()
                   ? config_reading(std::move(reader))
                   : config_reading();
  }
  return status;
}

int read_through_users_conf(const std::string& users_conf, const read_bound& bound,
                            asterisk_config& config, std::string& read_from,
                            std::string& failed_file, config_reading* reading) {
  // Whatever stands at users.conf is read through, or refused when it must
  // not be: a link another account made does not count as no file.
  struct stat st;
  const bool through_users_conf = ::lstat(users_conf.c_str(), &st) == 0;
  read_from = through_users_conf ? users_conf : bound.file;
  const std::string& file = bound.file;
  const std::string dir = file.substr(0, file.find_last_of('/') + 1);
  return read_asterisk_config(read_from, dir.empty() ? "." : dir, bound, config, failed_file,
                              reading);
}

namespace {

// A settings file of Asterisk's is small; a larger one is no such file.
constexpr std::size_t MAX_SETTINGS_FILE = 1024 * 1024;

std::string read_small_file(const std::string& path) {
  trusted_file file;
  std::string text;
  if (open_trusted_file(path, O_RDONLY, file) != 0) return text;
  std::array<char, 8192> buffer;
  for (ssize_t n; text.size() < MAX_SETTINGS_FILE &&
                  (n = ::read(file.fd.get(), buffer.data(), buffer.size())) > 0;) {
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

std::string asterisk_setting_in(std::string_view text, const std::string& file,
                                const std::string& config_dir, std::string_view section,
                                std::string_view key) {
  // A file that cannot be read adds nothing.
  read_bound bound;
  bound.file = file;
  bound.contents = text;
  asterisk_config config;
  std::string failed;
  best_effort(read_asterisk_config(bound.file, config_dir, bound, config, failed));
  std::string value;
  for (const asterisk_section& read : config.sections) {
    if (read.in_block_comment || read.name != section) continue;
    for (const asterisk_line& line : read.lines) {
      if (line.is_setting() && !line.inherited() && line.key() == key) value = line.value();
    }
  }
  return value;
}

std::string asterisk_setting(const std::string& file, const std::string& config_dir,
                             std::string_view section, std::string_view key) {
  return asterisk_setting_in(read_small_file(file), file, config_dir, section, key);
}

}  // namespace bulk_users
