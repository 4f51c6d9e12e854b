#include "common/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace bulk_users {
namespace {

std::uint64_t digest_in_pieces(const std::string& bytes, std::size_t piece) {
  stream_digest digest;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    digest.add(std::string_view(bytes).substr(at, piece));
  return digest.value();
}

// A writer digests section by section, a reader block by block: the cuts
// must not matter, and any change of the bytes must.
TEST(StreamDigest, GivesOneValueHoweverTheBytesAreCut) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "[" + text.
    bytes.append("[").append(std::to_string(i)).append("]\nsecret = s\n");
  }
  const std::uint64_t whole = digest_in_pieces(bytes, bytes.size());
  for (const std::size_t piece : {1u, 3u, 7u, 8u, 9u, 64u, 4097u}) {
    EXPECT_EQ(digest_in_pieces(bytes, piece), whole) << piece;
  }
  std::string edited = bytes;
  edited[5000] = 'X';
  EXPECT_NE(digest_in_pieces(edited, 64), whole);
  EXPECT_NE(digest_in_pieces(bytes + '\0', 64), whole) << "a byte more";
  EXPECT_NE(digest_in_pieces(bytes.substr(1), 64),
            digest_in_pieces(bytes.substr(0, bytes.size() - 1), 64));
}

}  // namespace
}  // namespace bulk_users
