// Random SIP passwords.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace bulk_users {

/// Characters of a random password; "j" and "J" stand twice, "g" and "G" not at all.
inline constexpr std::string_view PASSWORD_ALPHABET =
    "0123456789abcdefjhijklmnopqrstuvwxyzABCDEFJHIJKLMNOPQRSTUVWXYZ_-*#%@!";
inline constexpr std::size_t PASSWORD_LENGTH = 10;

/// Fills a buffer with random bytes; 0, or -1 when none can be had.
using random_bytes_source = std::function<int(unsigned char*, std::size_t)>;

/// The operating system's cryptographic generator.
int system_random_bytes(unsigned char* buffer, std::size_t size);

/// Sets `password` to PASSWORD_LENGTH characters drawn uniformly from the
/// alphabet. Returns 0, or -1 after writing the failure to `log`.
int make_random_password(const random_bytes_source& random, std::string& password,
                         std::ostream& log);

}  // namespace bulk_users
