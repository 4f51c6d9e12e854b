#include "extension_sources/random_password.h"

#include <sys/random.h>

#include <cerrno>

#include "common/messages.h"

namespace bulk_users {
namespace {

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

int random_pool::next_byte() {
  if (used_ == block_.size()) {
    if (source_(block_.data(), block_.size()) != 0) return -1;
    used_ = 0;
  }
  return block_[used_++];
}

int make_random_password(random_pool& random, std::string& password, std::ostream& log) {
  password.clear();
  while (password.size() < PASSWORD_LENGTH) {
    const int byte = random.next_byte();
    if (byte < 0) {
      log << NO_RANDOM;
      return -1;
    }
    if (static_cast<unsigned>(byte) < ACCEPTED_BYTES) {
      password += PASSWORD_ALPHABET[static_cast<std::size_t>(byte) % PASSWORD_ALPHABET.size()];
    }
  }
  return 0;
}

}  // namespace bulk_users
