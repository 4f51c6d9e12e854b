/*
 * Turns a shell pattern into a list of absolute names without calling glob(3), so that directories
 * are reached through look_up_directory and its refusal of untrusted links. Braces are expanded
 * first into separate patterns; a pattern with a wildcard is then split at its slashes and matched
 * component by component. The matched prefix is carried as text and walked again from "/" wherever
 * a directory must be listed or checked. A directory that is missing, refused or unreadable adds
 * no names and reports no error.
 */
#include "common/trusted_glob.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "common/trusted_open.h"

namespace bulk_users {

namespace {

bool has_wildcard(std::string_view text) {
  return text.find_first_of("*?[") != std::string_view::npos;
}

// `pattern` with its first brace group expanded, each alternative in
// turn, recursively; a brace without its close stays as it is.
void expand_braces(const std::string& pattern, std::vector<std::string>& out) {
  const std::size_t open = pattern.find('{');
  if (open == std::string::npos) {
    out.push_back(pattern);
    return;
  }
  std::vector<std::string> alternatives(1);
  int depth = 0;
  for (std::size_t i = open + 1; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '{') ++depth;
    // The depth is tested before it is lowered: 0 means the group's own close, more means a nested
    // one. "/a{b,{c,d}}" gives the alternatives "b" and "{c,d}", and the recursion expands the
    // second.
    if (c == '}' && depth-- == 0) {
      for (const std::string& alternative : alternatives) {
        expand_braces(pattern.substr(0, open) + alternative + pattern.substr(i + 1), out);
      }
      return;
    }
    if (c == ',' && depth == 0) {
      alternatives.emplace_back();
    } else {
      alternatives.back() += c;
    }
  }
  out.push_back(pattern);
}

// The entries of the directory `dir` (O_PATH) that `component` matches, sorted.
std::vector<std::string> matching_entries(int dir, const std::string& component) {
  std::vector<std::string> names;
  // An O_PATH descriptor cannot be read, so "." is opened through it for one that readdir can use.
  unique_fd listed(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* listing = listed.valid() ? ::fdopendir(listed.get()) : nullptr;
  if (listing == nullptr) return names;
  listed.release();  // closedir closes it
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (::fnmatch(component.c_str(), entry->d_name, FNM_PERIOD) == 0) names.emplace_back(name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

void match_components(const std::string& prefix, const std::vector<std::string>& components,
                      std::size_t next, std::vector<std::string>& out) {
  if (next == components.size()) return;
  const std::string& component = components[next];
  const bool last = next + 1 == components.size();
  // A plain component in the middle only lengthens the prefix; the next lookup finds out whether
  // it exists.
  if (!has_wildcard(component) && !last) {
    match_components(prefix + component + "/", components, next + 1, out);
    return;
  }
  directory_lookup dir;
  // An incomplete lookup holds the nearest existing directory, whose entries must not pass for
  // those of `prefix`.
  if (look_up_directory(prefix, 0, dir) != 0 || !dir.complete) return;
  if (!has_wildcard(component)) {  // a pattern's name is one that exists
    struct stat st;
    if (::fstatat(dir.dir.get(), component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      out.push_back(prefix + component);
    }
    return;
  }
  for (const std::string& name : matching_entries(dir.dir.get(), component)) {
    if (last) {
      out.push_back(prefix + name);
    } else {
      // A matched name that is not a directory drops out at the lookup of the next level.
      match_components(prefix + name + "/", components, next + 1, out);
    }
  }
}

}  // namespace

std::vector<std::string> match_trusted_names(const std::string& pattern) {
  std::vector<std::string> patterns;
  expand_braces(pattern, patterns);
  std::vector<std::string> names;
  // Names that two alternatives both match appear twice.
  for (const std::string& one : patterns) {
    if (one.empty() || one[0] != '/') continue;
    if (!has_wildcard(one)) {
      names.push_back(one);
      continue;
    }
    std::vector<std::string> components;
    for (std::size_t at = 1; at <= one.size();) {
      // After the last slash the size stands in for npos, which ends the loop. "/a//b*" gives "a"
      // and "b*", the empty piece skipped.
      const std::size_t slash = std::min(one.find('/', at), one.size());
      if (slash > at) components.push_back(one.substr(at, slash - at));
      at = slash + 1;
    }
    match_components("/", components, 0, names);
  }
  return names;
}

}  // namespace bulk_users
