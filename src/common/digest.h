// A digest of bytes that the tool wrote, to tell them from an edit.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace bulk_users {

/// FNV-1a over 64 bits, continued from `hash`: an edit that keeps both the
/// length and this digest would have to be made on purpose.
inline std::uint64_t fnv1a_digest(std::string_view bytes,
                                  std::uint64_t hash = 14695981039346656037ull) {
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

/// A digest of a stream of bytes fed in pieces of any size, eight bytes a
/// step: the same bytes give the same value however they are cut, so a
/// writer can digest what it appends as it goes and a reader the file in
/// blocks. Like fnv1a_digest, it tells the tool's bytes from an edit, not
/// from a forgery.
class stream_digest {
 public:
  void add(std::string_view bytes) {
    length_ += bytes.size();
    while (!bytes.empty() && (pending_size_ > 0 || bytes.size() < WORD)) {
      pending_[pending_size_++] = static_cast<unsigned char>(bytes.front());
      bytes.remove_prefix(1);
      if (pending_size_ == WORD) {
        mix(pending_);
        pending_size_ = 0;
      }
    }
    for (; bytes.size() >= WORD; bytes.remove_prefix(WORD)) mix(bytes.data());
    for (char c : bytes) pending_[pending_size_++] = static_cast<unsigned char>(c);
  }

  /// The digest of everything added, its length included.
  std::uint64_t value() const {
    std::uint64_t hash = hash_;
    for (std::size_t i = 0; i < pending_size_; ++i) hash = (hash ^ pending_[i]) * PRIME;
    return (hash ^ length_) * PRIME;
  }

 private:
  static constexpr std::size_t WORD = 8;
  static constexpr std::uint64_t PRIME = 1099511628211ull;

  void mix(const void* word) {
    std::uint64_t value;
    std::memcpy(&value, word, WORD);
    hash_ = (hash_ ^ value) * PRIME;
    hash_ ^= hash_ >> 29;  // a multiply moves bits up only
  }

  std::uint64_t hash_ = 14695981039346656037ull;
  std::uint64_t length_ = 0;
  unsigned char pending_[WORD] = {};
  std::size_t pending_size_ = 0;
};

}  // namespace bulk_users
