#include "run_control/run_control.h"

#include <sstream>
#include <string_view>

#include "common/constants.h"
#include "common/file_layer.h"
#include "common/messages.h"
#include "common/text.h"
#include "config_output/extension_record.h"
#include "config_output/upload_columns.h"
#include "extension_sources/code_page.h"
#include "run_control/modes.h"

namespace bulk_users {
namespace {

int show_help(const request& r) {
  const std::string& program = r.words[0];
  const run_paths& paths = r.paths;
  write_message(r.out, HELP_TEXT, program, program, paths.users_config_file, paths.upload_dir,
                EXTENSION_FIELDS, DIAL_RULE_PREFIX, MAX_EXTENSIONS, paths.run_log_file);
  r.out << OPTIONS_TEXT;
  return EXIT_SUCCEEDED;
}

int show_version(const request& r) {
  write_message(r.out, VERSION_TEXT, PACKAGE_VERSION);
  return EXIT_SUCCEEDED;
}

int check_request(const request& r);
int summary_request(const request& r);
int encoding_request(const request& r);
int reload_request(const request& r);

// What an option is to the others.
enum class option_kind {
  anyone,    ///< answers any account, touches no file
  prefix,    ///< --check, --summary: another request's words follow
  encoding,  ///< --encoding NAME: an upload's words follow
  reads,     ///< reads the PBX and changes nothing: checkable, not summarised
  changes,   ///< changes the PBX: checkable and summarised
  upload,    ///< changes the PBX from an upload: --encoding may come before it
};

// Options, as the first word only; every other request adds extensions.
struct option {
  std::string_view word;
  int (*action)(const request&);
  option_kind kind;

  bool is_checkable() const { return kind >= option_kind::encoding; }
  bool is_summarised() const { return kind == option_kind::changes || kind == option_kind::upload; }
};

// One option a line.
// clang-format off
constexpr option OPTIONS[] = {
    {"--help", show_help, option_kind::anyone},
    {"--version", show_version, option_kind::anyone},
    {"--check", check_request, option_kind::prefix},
    {"--summary", summary_request, option_kind::prefix},
    {"--encoding", encoding_request, option_kind::encoding},
    {"--reload", reload_request, option_kind::encoding},
    {"--export", export_request, option_kind::reads},
    {"--export-pjsip", export_pjsip_request, option_kind::reads},
    {"--undo", undo_request, option_kind::changes},
    {"--remove", remove_request, option_kind::changes},
    {"--replace", replace_request, option_kind::upload},
};
// clang-format on

const option* option_of(std::string_view word) {
  for (const option& o : OPTIONS) {
    if (word == o.word) return &o;
  }
  return nullptr;
}

// Every mode's own check: the request's words after --check, foreseen.
int check_request(const request& r) {
  if (r.words.size() < 3) {
    write_usage_line(r, USAGE_CHECK);
    return EXIT_FAILED;
  }
  std::vector<std::string> words = {r.words[0]};
  words.insert(words.end(), r.words.begin() + 2, r.words.end());
  const request checked{words, r.paths, r.settings, r.out, r.err, r.random, true, r.summary};
  const option* o = option_of(words[1]);
  if (o == nullptr) return add_request(checked);
  // --summary comes first: its usage line shows the order.
  if (o->word == "--summary") {
    write_usage_line(r, USAGE_SUMMARY);
    return EXIT_FAILED;
  }
  if (!o->is_checkable()) {
    write_usage_line(r, USAGE_CHECK);
    return EXIT_FAILED;
  }
  return o->action(checked);
}

// --encoding NAME, then an upload or --replace and its upload: the upload
// read in that code page.
int encoding_request(const request& r) {
  std::vector<std::string> words = {r.words[0]};
  if (r.words.size() > 3) words.insert(words.end(), r.words.begin() + 3, r.words.end());
  const option* o = words.size() > 1 ? option_of(words[1]) : nullptr;
  const bool reads_an_upload = o == nullptr ? words.size() == 2 || words.size() == 3
                                            : o->kind == option_kind::upload && words.size() == 3;
  if (r.words.size() < 4 || !reads_an_upload) {
    write_usage_line(r, USAGE_ENCODING);
    return EXIT_FAILED;
  }
  const std::string& name = r.words[2];
  if (!is_encoding_name(name) || !is_known_encoding(name)) {
    write_message(r.err, UNKNOWN_ENCODING, name);
    return EXIT_FAILED;
  }
  request_settings settings = r.settings;
  settings.upload_encoding = name;
  const request encoded{words, r.paths, settings, r.out, r.err, r.random, r.foresee, r.summary};
  return o == nullptr ? add_request(encoded) : o->action(encoded);
}

// --reload, then a request that changes the PBX: Asterisk is asked to read
// again what it changed.
int reload_request(const request& r) {
  std::vector<std::string> words = {r.words[0]};
  words.insert(words.end(), r.words.begin() + 2, r.words.end());
  const option* o = words.size() > 1 ? option_of(words[1]) : nullptr;
  if (words.size() < 2 ||
      (o != nullptr && !o->is_summarised() && o->kind != option_kind::encoding) ||
      (o != nullptr && o->word == "--reload")) {
    write_usage_line(r, USAGE_RELOAD);
    return EXIT_FAILED;
  }
  request_settings settings = r.settings;
  settings.reload = true;
  const request reloading{words, r.paths, settings, r.out, r.err, r.random, r.foresee, r.summary};
  return o == nullptr ? add_request(reloading) : o->action(reloading);
}

// A request that changes or checks the PBX, then its summary as the only
// text on standard output: what the request printed there is in the summary.
bool is_summarized(const std::vector<std::string>& words) {
  if (words.size() < 3) return false;
  std::size_t at = 2;
  const option* o = option_of(words[at]);
  if (o != nullptr && o->word == "--check" && words.size() > at + 1) o = option_of(words[++at]);
  if (o != nullptr && o->word == "--reload" && words.size() > at + 1) o = option_of(words[++at]);
  if (o != nullptr && o->word == "--encoding" && words.size() > at + 2) {
    at += 2;
    o = option_of(words[at]);
  }
  return o == nullptr || o->is_summarised();
}

int summary_request(const request& r) {
  if (!is_summarized(r.words)) {
    write_usage_line(r, USAGE_SUMMARY);
    return EXIT_FAILED;
  }
  const option* o = option_of(r.words[2]);
  std::vector<std::string> words = {r.words[0]};
  words.insert(words.end(), r.words.begin() + 2, r.words.end());
  std::ostringstream printed;
  request_summary summary;
  const request inner{words, r.paths, r.settings, printed, r.err, r.random, false, &summary};
  const int status = o == nullptr ? add_request(inner) : o->action(inner);
  // A check's run log is what it printed.
  if (o != nullptr && o->word == "--check") {
    summary.log = printed.str();
    printed.str("");
  }
  write_summary(summary, status, printed.view(), r.out);
  return status;
}

}  // namespace

run_paths fixed_run_paths() {
  run_paths paths;
  static_cast<pbx_paths&>(paths) = fixed_pbx_paths();
  return paths;
}

void write_standard_output(std::string_view text, int fd, bool terminal) {
  std::string shown;
  if (terminal) {
    append_shown_on_terminal(text, shown);
    text = shown;
  }
  (void)write_all(fd, text);  // nobody reads on: the run's result stands
}

int run_bulk_users(const std::vector<std::string>& words, const run_paths& paths,
                   const request_settings& settings, std::ostream& out, std::ostream& err,
                   const random_bytes_source& random) {
  const request r{words, paths, settings, out, err, random};
  const option* o = option_of(words.size() > 1 ? std::string_view(words[1]) : "");
  // Help and the version are for anyone; everything else needs root's rights.
  if (o != nullptr && o->kind == option_kind::anyone) return o->action(r);
  if (!settings.as_root) {
    err << ONLY_ROOT_RUNS;
    return EXIT_FAILED;
  }
  return o != nullptr ? o->action(r) : add_request(r);
}

}  // namespace bulk_users
