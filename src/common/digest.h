// A digest of bytes that the tool wrote, to tell them from an edit.
#pragma once

#include <cstdint>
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

}  // namespace bulk_users
