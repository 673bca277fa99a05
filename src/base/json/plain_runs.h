// Runs of string bytes that need no attention, eight at a time: the
// decoder's string reading skips them whole.
// Private to base/json.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tamso::base::json::detail {

inline constexpr uint64_t kEveryByte = 0x0101010101010101ULL;
inline constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Whether a byte of the word equals b.
constexpr bool WordHasByte(uint64_t word, unsigned char b) {
  const uint64_t x = word ^ (kEveryByte * b);
  return ((x - kEveryByte) & ~x & kHighBits) != 0;
}

// The first position from i on whose eight bytes hold one that `special`
// flags, or from which fewer than eight bytes remain.
template <class Special>
size_t SkipPlainWords(std::string_view s, size_t i, Special special) {
  while (s.size() - i >= 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    if (special(word)) break;
    i += 8;
  }
  return i;
}

}  // namespace tamso::base::json::detail
