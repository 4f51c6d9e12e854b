#include "extension_sources/random_password.h"

#include <sys/random.h>

#include <cerrno>

namespace bulk_users {
namespace {

constexpr std::string_view RANDOM_FAILURE =
    "Cannot get random numbers for the password, please check it.\n";

// Bytes at or above the largest multiple of the alphabet's length would make
// the first positions likelier; they are drawn again.
constexpr unsigned ACCEPTED_BYTES = 256 - 256 % PASSWORD_ALPHABET.size();

}  // namespace

int system_random_bytes(unsigned char* buffer, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::getrandom(buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    buffer += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int make_random_password(const random_bytes_source& random, std::string& password,
                         std::ostream& log) {
  password.clear();
  unsigned char bytes[PASSWORD_LENGTH];
  while (password.size() < PASSWORD_LENGTH) {
    const std::size_t wanted = PASSWORD_LENGTH - password.size();
    if (random(bytes, wanted) != 0) {
      log << RANDOM_FAILURE;
      return -1;
    }
    for (std::size_t i = 0; i < wanted; ++i) {
      if (bytes[i] < ACCEPTED_BYTES) password += PASSWORD_ALPHABET[bytes[i] % PASSWORD_ALPHABET.size()];
    }
  }
  return 0;
}

}  // namespace bulk_users
