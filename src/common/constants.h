// Fixed locations and limits shared by every subsystem of bulk_users.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "common/file_layer.h"

#ifndef BULK_USERS_VERSION
#error "BULK_USERS_VERSION must be set by the build (the package version)"
#endif
#ifndef BULK_USERS_DOS2UNIX
#error "BULK_USERS_DOS2UNIX must be set by the build (the converter's absolute path)"
#endif
#ifndef BULK_USERS_DEFAULT_VMSECRET
#error "BULK_USERS_DEFAULT_VMSECRET must be set by the build (four decimal digits)"
#endif

namespace bulk_users {

// The fixed paths, their suffixes and the modes of what the tool makes
// are the file layer's: common/fixed_paths.h.
/// Largest upload the tool reads, in MiB: far above 500 lines of 33 fields
/// of 255 characters, and small enough for /tmp.
inline constexpr long long MAX_UPLOAD_MIB = 64;
inline constexpr long long MAX_UPLOAD_BYTES = MAX_UPLOAD_MIB * 1024 * 1024;

/// The PBX never holds more numbered extensions than this.
inline constexpr int MAX_EXTENSIONS = 500;
/// Width of every text field, stored line and table entry, in characters.
inline constexpr std::size_t FIELD_WIDTH = 255;
/// Fallback voicemail PIN for the vmsecret line (a build setting).
inline constexpr std::string_view DEFAULT_VMSECRET = BULK_USERS_DEFAULT_VMSECRET;
/// Exit statuses: a request that succeeded, one that failed (reported as
/// 255), and an export that left sections out.
inline constexpr int EXIT_SUCCEEDED = 0;
inline constexpr int EXIT_FAILED = -1;
inline constexpr int EXIT_NOT_ALL_EXPORTED = 1;

/// Shown in the usage text, which keeps its own version line.
inline constexpr std::string_view VERSION = "torvix_p62 2014.04.08";
/// The package version, shown by --version.
inline constexpr std::string_view PACKAGE_VERSION = BULK_USERS_VERSION;
/// The line-end converter, by absolute path (a build setting).
inline constexpr std::string_view DOS2UNIX = BULK_USERS_DOS2UNIX;

}  // namespace bulk_users
