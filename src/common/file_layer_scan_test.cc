// Every call that changes a file as root is made by the file layer: a
// source file outside it that makes one fails here, named with its line.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

namespace bulk_users {
namespace {

// Calls that create, append to, cut, link, rename, remove, mark or change
// the rights of a file, made as "::name(".
const std::set<std::string, std::less<>> CHANGING_CALLS = {
    "write",        "pwrite",   "pwrite64",  "writev",          "ftruncate",
    "truncate",     "rename",   "renameat",  "renameat2",       "link",
    "linkat",       "unlink",   "unlinkat",  "symlink",         "symlinkat",
    "fsetxattr",    "setxattr", "lsetxattr", "fremovexattr",    "removexattr",
    "lremovexattr", "fchmod",   "chmod",     "fchmodat",        "fchown",
    "chown",        "lchown",   "fchownat",  "mkdir",           "mkdirat",
    "mknod",        "mknodat",  "fallocate", "posix_fallocate", "mkstemp",
    "mkostemp",     "creat",    "mkdtemp",   "rmdir",           "mkfifo",
    "utimensat",    "futimens"};
// Flags that make an open one that could write.
const char* const WRITING_FLAGS[] = {"O_WRONLY", "O_RDWR", "O_CREAT", "O_APPEND", "O_TRUNC"};

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The name that starts at `at`, and whether "(" follows it, blanks aside.
std::string_view name_at(std::string_view text, std::size_t at, bool& called) {
  std::size_t end = at;
  while (end < text.size() && is_name_char(text[end])) ++end;
  std::size_t next = end;
  while (next < text.size() && text[next] == ' ') ++next;
  called = next < text.size() && text[next] == '(';
  return text.substr(at, end - at);
}

bool holds_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !is_name_char(text[at - 1]);
    const bool ends = at + word.size() >= text.size() || !is_name_char(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// True where the statement changes a file itself.
bool changes_a_file(std::string_view statement) {
  for (std::size_t at = statement.find("::"); at != std::string_view::npos;
       at = statement.find("::", at + 2)) {
    bool called = false;
    const std::string_view name = name_at(statement, at + 2, called);
    if (called && CHANGING_CALLS.count(name) != 0) return true;
  }
  for (std::size_t at = 0; at < statement.size(); ++at) {
    if (!is_name_char(statement[at]) || (at > 0 && is_name_char(statement[at - 1]))) continue;
    bool called = false;
    const std::string_view name = name_at(statement, at, called);
    if (called && (name == "open" || name == "openat")) {
      for (const char* flag : WRITING_FLAGS) {
        if (holds_word(statement.substr(at), flag)) return true;
      }
    }
    if ((called && name == "fopen") || name == "ofstream") return true;
  }
  return false;
}

// The code of a line, without what a comment or a string literal says.
std::string code_of(const std::string& line) {
  std::string code;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!quoted && line.compare(i, 2, "//") == 0) break;
    if (line[i] == '"' && (i == 0 || line[i - 1] != '\\')) quoted = !quoted;
    if (!quoted) code += line[i];
  }
  return code;
}

bool is_the_layer_or_a_test(const std::filesystem::path& file) {
  static const std::set<std::string, std::less<>> LAYER = {
      "durable_replace.cc", "fd_io.cc", "file_changes.cc", "trusted_glob.cc", "trusted_open.cc"};
  const std::string name = file.filename().string();
  return LAYER.count(name) != 0 || name.find("_test.cc") != std::string::npos;
}

TEST(FileLayer, NoOtherSourceFileChangesAFile) {
  const std::filesystem::path src = BULK_USERS_SOURCE_DIR "/src";
  ASSERT_TRUE(std::filesystem::is_directory(src));
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cc" && extension != ".h")) continue;
    if (is_the_layer_or_a_test(entry.path())) continue;
    ++files;
    std::ifstream in(entry.path());
    // A call may span lines: each statement is read up to its ";".
    std::string line, statement;
    int number = 0, first = 0;
    while (std::getline(in, line)) {
      ++number;
      if (statement.empty()) first = number;
      statement += code_of(line) + " ";
      if (statement.find_first_of(";{}") == std::string::npos) continue;
      EXPECT_FALSE(changes_a_file(statement))
          << entry.path().string() << ":" << first << ": " << statement;
      statement.clear();
    }
  }
  EXPECT_GT(files, 0);
}

// The scan sees what it must: a line it would pass is no proof otherwise.
TEST(FileLayer, TheScanFindsEachKindOfCall) {
  for (const char* call :
       {"::write(fd, p, n);", "best_effort(::ftruncate(fd, 0));", "::renameat(d, a, d, b);",
        "unique_fd fd(::open(path.c_str(), O_RDWR | O_CREAT, 0600));",
        "::fsetxattr(fd, n, v, 1, 0);", "::fchmod(fd, 0600);", "std::ofstream out(path);",
        "::unlinkat(d, n, 0);", "if (::mkdtemp(dir.data()) == nullptr) return;"}) {
    EXPECT_TRUE(changes_a_file(code_of(call))) << call;
  }
  for (const char* call : {"::read(fd, p, n);", "::openat(d, n, O_RDONLY);", "// ::write(fd)",
                           "log << \"cannot write(\";", "append_once(fd, text);"}) {
    EXPECT_FALSE(changes_a_file(code_of(call))) << call;
  }
}

}  // namespace
}  // namespace bulk_users
