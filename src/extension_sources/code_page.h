// The code page an upload was saved in: UTF-8, or Windows-1252, the
// "CSV" of many spreadsheet installs.
#pragma once

#include <string>
#include <string_view>

namespace bulk_users {

/// How the file open at `fd` reads, from its start.
enum class upload_text { utf8, holds_nul, not_utf8, unreadable };
upload_text text_of(int fd);

/// Writes the file open at `from`, read from its start as Windows-1252,
/// to `to` in UTF-8; the five bytes that code page leaves unassigned
/// become U+FFFD. 0, or -1 on a read or write error.
int convert_windows_1252(int from, int to);

/// True for a name iconv may be asked for: letters, digits and "-_.:",
/// at most 64 of them; no path, so no module is looked up elsewhere.
bool is_encoding_name(std::string_view name);
/// True where iconv converts from `name` to UTF-8 here.
bool is_known_encoding(const std::string& name);

/// Writes the file open at `from`, read from its start as text in
/// `encoding` (an iconv name), to `to` in UTF-8. 0; -1 where the bytes are
/// no text in that encoding, or on a read or write error.
int convert_to_utf8(const std::string& encoding, int from, int to);

/// "UTF-16LE" or "UTF-16BE" for a file without a byte order mark that
/// reads as UTF-16 (its text's every other byte is NUL), else "".
std::string_view utf16_without_mark(int fd);

}  // namespace bulk_users
