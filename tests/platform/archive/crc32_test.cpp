/*
 * Compares Crc32 with zlib's crc32, which serves as the reference, over generated input. One test
 * sweeps start offsets and lengths in single calls; the other cuts a buffer into random pieces and
 * passes each result in as the next starting value. The generators have constant seeds, so a
 * failing offset, length or round comes back on the next run.
 */
#include "platform/archive/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace tamso::platform::archive {
namespace {

uint32_t Zlib(uint32_t crc, std::string_view s) {
  return static_cast<uint32_t>(
      ::crc32(crc, reinterpret_cast<const unsigned char*>(s.data()), static_cast<uInt>(s.size())));
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(rng());
  return s;
}

TEST(Crc32Test, EveryLengthAndAlignmentMatchesZlib) {
  // Past 256 bytes the folding takes two blocks a register where it can.
  const std::string bytes = RandomBytes(1200, 1);
  // Keeping offset + n at 1100 or less leaves each view inside the 1200 bytes.
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t n = 0; offset + n <= 1100; ++n) {
      std::string_view s(bytes.data() + offset, n);
      ASSERT_EQ(Crc32(0, s), Zlib(0, s)) << "offset " << offset << " length " << n;
      ASSERT_EQ(Crc32(0x12345678, s), Zlib(0x12345678, s))
          << "offset " << offset << " length " << n;
    }
  }
  // Every byte value in every position of a block, and runs of one value.
  for (int v = 0; v < 256; ++v) {
    std::string run(129, static_cast<char>(v));
    ASSERT_EQ(Crc32(0, run), Zlib(0, run)) << v;
    // Each value is tried at one index: 200 goes to 200 % 64 = 8.
    std::string one(64, '\0');
    one[static_cast<size_t>(v) % 64] = static_cast<char>(v);
    ASSERT_EQ(Crc32(0, one), Zlib(0, one)) << v;
  }
}

TEST(Crc32Test, PiecesContinueOneAnother) {
  const std::string bytes = RandomBytes((1 << 20) + 37, 2);
  const uint32_t whole = Zlib(0, bytes);
  EXPECT_EQ(Crc32(0, bytes), whole);
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    uint32_t crc = 0;
    std::string_view rest(bytes);
    while (!rest.empty()) {
      // The draw can be 0, so empty pieces occur too and must leave the running value unchanged.
      size_t n = std::min<size_t>(rest.size(), rng() % (round < 10 ? 200 : 70000));
      crc = Crc32(crc, rest.substr(0, n));
      rest.remove_prefix(n);
    }
    ASSERT_EQ(crc, whole) << "round " << round;
  }
  // The check value of the polynomial.
  EXPECT_EQ(Crc32(0, "123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(0, std::string(1000, '1').append("23456789")),
            Zlib(0, std::string(1000, '1').append("23456789")));
}

}  // namespace
}  // namespace tamso::platform::archive
