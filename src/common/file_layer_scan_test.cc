// Every call that changes a file as root is made by the file layer: a
// source file outside it that makes one fails here, named with its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace bulk_users {
namespace {

// Calls that create, append to, cut, link, rename, remove, mark or change
// the rights of a file, and opens that could write one.
const std::regex CHANGING_CALL(
    R"(::(write|pwrite|pwrite64|writev|ftruncate|truncate|rename|renameat|renameat2|)"
    R"(link|linkat|unlink|unlinkat|symlink|symlinkat|fsetxattr|setxattr|lsetxattr|fremovexattr|)"
    R"(removexattr|lremovexattr|fchmod|chmod|fchmodat|fchown|chown|lchown|fchownat|mkdir|mkdirat|)"
    R"(mknod|mknodat|fallocate|posix_fallocate|mkstemp|mkostemp|creat)\s*\()"
    R"(|\b(open|openat)\s*\([^;]*\bO_(WRONLY|RDWR|CREAT|APPEND|TRUNC)\b)"
    R"(|\bofstream\b|\bfopen\s*\()");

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
  const std::string name = file.filename().string();
  return name == "file_layer.cc" || name.find("_test.cc") != std::string::npos;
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
      EXPECT_FALSE(std::regex_search(statement, CHANGING_CALL))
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
        "::unlinkat(d, n, 0);"}) {
    EXPECT_TRUE(std::regex_search(code_of(call), CHANGING_CALL)) << call;
  }
  for (const char* call : {"::read(fd, p, n);", "::openat(d, n, O_RDONLY);", "// ::write(fd)",
                           "log << \"cannot write(\";", "append_once(fd, text);"}) {
    EXPECT_FALSE(std::regex_search(code_of(call), CHANGING_CALL)) << call;
  }
}

}  // namespace
}  // namespace bulk_users
