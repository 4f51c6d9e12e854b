#include "extension_sources/random_password.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>

namespace bulk_users {
namespace {

// Hands out the bytes 0, 1, ..., 255, 0, 1, ... in turn.
struct counting_bytes {
  unsigned next = 0;
  int operator()(unsigned char* buffer, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) buffer[i] = static_cast<unsigned char>(next++ % 256);
    return 0;
  }
};

TEST(MakeRandomPassword, EveryPositionIsEquallyLikelyOverAllByteValues) {
  // Over whole cycles of the 256 byte values, a uniform mapping picks each
  // of the 69 positions equally often; a plain modulo would favour the first.
  counting_bytes bytes;
  random_pool source(std::ref(bytes));
  std::array<int, 256> picks{};
  std::ostringstream log;
  std::string password;
  for (int i = 0; i < 69 * 3 * 10; ++i) {
    ASSERT_EQ(make_random_password(source, password, log), 0);
    for (char c : password) ++picks[static_cast<unsigned char>(c)];
  }
  // 300 draws per position: "j" and "J", which stand twice, get 600.
  for (char c : PASSWORD_ALPHABET) {
    const auto places = std::count(PASSWORD_ALPHABET.begin(), PASSWORD_ALPHABET.end(), c);
    EXPECT_EQ(picks[static_cast<unsigned char>(c)], 300 * places) << "'" << c << "'";
  }
  EXPECT_EQ(picks['g'] + picks['G'], 0);
}

TEST(MakeRandomPassword, TenCharactersOfTheAlphabetThatDiffer) {
  std::ostringstream log;
  random_pool random(system_random_bytes);
  std::string first;
  std::string second;
  ASSERT_EQ(make_random_password(random, first, log), 0);
  ASSERT_EQ(make_random_password(random, second, log), 0);
  ASSERT_EQ(first.size(), PASSWORD_LENGTH);
  for (char c : first) EXPECT_NE(PASSWORD_ALPHABET.find(c), std::string_view::npos);
  EXPECT_NE(first, second);
}

TEST(MakeRandomPassword, FailingSourceIsReported) {
  std::ostringstream log;
  std::string password;
  random_pool broken([](unsigned char*, std::size_t) { return -1; });
  EXPECT_EQ(make_random_password(broken, password, log), -1);
  EXPECT_EQ(log.str(), "Cannot get random numbers for the password, please check it.\n");
}

}  // namespace
}  // namespace bulk_users
