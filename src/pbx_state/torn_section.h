// A section that a killed request left torn at the end of USERS_CONFIG_FILE.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace bulk_users {

/// True when a write of `size` bytes at `at` crosses a page boundary, where
/// SIGKILL can cut it.
bool spans_page_boundary(off_t at, std::size_t size);

/// Notes on the file open at `fd`, before `section` is written at `at`,
/// where it starts, where it ends and a digest of its bytes up to each page
/// boundary it crosses. 0, also where the filesystem keeps no such notes;
/// -1 when the note cannot be set (the section must not be written then).
[[nodiscard]] int note_pending_section(int fd, off_t at, std::string_view section);

/// Removes the note of a write that completed or was undone.
void remove_pending_note(int fd);

/// Where a section that a killed request left torn begins in the file open
/// at `fd`, or -1 when none is: the file ends on a noted page boundary
/// inside the noted section, and its bytes from the section's start match
/// the digest noted for that boundary.
off_t torn_section_start(int fd);

}  // namespace bulk_users
