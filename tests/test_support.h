// Helpers shared by the unit and end-to-end tests.
#pragma once

#include <map>
#include <string>

namespace bulk_users::testing {

/// A fresh directory, removed with everything in it at destruction.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

/// Every file, directory and link below `dir`, by relative path, with its
/// type, mode and contents (a link's target): what a run must leave alone.
std::map<std::string, std::string> snapshot(const std::string& dir);

/// `lines` copies of `line`.
std::string repeat(const std::string& line, int lines);

/// True when `actual` equals `expected`, where every "{PASSWORD}" in
/// `expected` stands for 10 characters of the password alphabet.
bool matches_with_passwords(const std::string& expected, const std::string& actual);

}  // namespace bulk_users::testing
