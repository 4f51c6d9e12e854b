// The code page an upload was saved in: UTF-8, or Windows-1252, the
// "CSV" of many spreadsheet installs.
#pragma once

namespace bulk_users {

/// How the file open at `fd` reads, from its start.
enum class upload_text { utf8, holds_nul, not_utf8, unreadable };
upload_text text_of(int fd);

/// Writes the file open at `from`, read from its start as Windows-1252,
/// to `to` in UTF-8; the five bytes that code page leaves unassigned
/// become U+FFFD. 0, or -1 on a read or write error.
int convert_windows_1252(int from, int to);

}  // namespace bulk_users
