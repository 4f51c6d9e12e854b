/*
 * Gives tests scratch directories, raw file access and comparisons of files and text. A temp_dir
 * owns its directory for its lifetime, so paths built from it must not outlive it. Taking a
 * snapshot before and after a run and comparing the two maps reveals changes.
 */
#include "test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace bulk_users::testing {
namespace {

constexpr std::string_view PASSWORD_TOKEN = "{PASSWORD}";
constexpr std::string_view ALPHABET =
    "0123456789abcdefjhijklmnopqrstuvwxyzABCDEFJHIJKLMNOPQRSTUVWXYZ_-*#%@!";

}  // namespace

temp_dir::temp_dir() {
  // mkdtemp overwrites the X's in place, so the pattern must be a mutable string.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "bulk_users_test.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

temp_dir::~temp_dir() {
  // The error_code overload keeps filesystem errors from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened yields an empty string, not an error.
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st;
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    // st_mode holds both file type and permission bits, so either changing alters the state.
    std::string state = std::to_string(st.st_mode) + " ";
    if (S_ISREG(st.st_mode)) state += read_file(entry.path().string());
    if (S_ISLNK(st.st_mode)) state += std::filesystem::read_symlink(entry.path()).string();
    files[std::filesystem::relative(entry.path(), dir).string()] = state;
  }
  return files;
}

std::string repeat(const std::string& line, int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) out += line;
  return out;
}

bool matches_with_passwords(const std::string& expected, const std::string& actual) {
  std::size_t e = 0;
  std::size_t a = 0;
  while (e < expected.size()) {
    // With expected "a{PASSWORD}b", e and a both go 0, 1, 11, 12.
    if (expected.compare(e, PASSWORD_TOKEN.size(), PASSWORD_TOKEN) == 0) {
      for (int i = 0; i < 10; ++i, ++a) {
        if (a >= actual.size() || ALPHABET.find(actual[a]) == std::string_view::npos) return false;
      }
      e += PASSWORD_TOKEN.size();
    } else {
      if (a >= actual.size() || actual[a] != expected[e]) return false;
      ++e;
      ++a;
    }
  }
  // Leftover characters in actual mean no match.
  return a == actual.size();
}

}  // namespace bulk_users::testing
