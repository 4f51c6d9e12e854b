// Random SIP passwords.
#pragma once

#include <array>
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
[[nodiscard]] int system_random_bytes(unsigned char* buffer, std::size_t size);

/// Random bytes fetched from a source in blocks and handed out in order, so
/// that a run makes few calls to the generator.
class random_pool {
 public:
  explicit random_pool(random_bytes_source source) : source_(std::move(source)) {}

  /// The next byte, or -1 when the source fails.
  [[nodiscard]] int next_byte();

 private:
  random_bytes_source source_;
  std::array<unsigned char, 256> block_{};
  std::size_t used_ = block_.size();
};

/// Sets `password` to PASSWORD_LENGTH characters drawn uniformly from the
/// alphabet. Returns 0, or -1 after writing the failure to `log`.
[[nodiscard]] int make_random_password(random_pool& random, std::string& password,
                                       std::ostream& log);

}  // namespace bulk_users
