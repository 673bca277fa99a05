// Beast's compiled code, once for the program and the test servers, which
// build with BOOST_BEAST_SEPARATE_COMPILATION. Frame masking and the UTF-8
// check of text frames are ours: Beast's go a byte or a word at a time, and
// every byte a client sends and a server reads passes through the masking,
// every byte of a text frame read through the check.
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define TAMSO_WS_MASK_WIDE 1
#else
#define TAMSO_WS_MASK_WIDE 0
#endif

// Beast's masking and UTF-8 check are left out; the definitions below take
// their place.
#define BOOST_BEAST_WEBSOCKET_DETAIL_MASK_IPP
#define BOOST_BEAST_WEBSOCKET_DETAIL_UTF8_CHECKER_IPP
#include <boost/beast/src.hpp>
#include <boost/beast/websocket/detail/mask.hpp>
#include <boost/beast/websocket/detail/utf8_checker.hpp>

#include "base/cpu_features.h"

namespace boost::beast::websocket::detail {

namespace {

#if TAMSO_WS_MASK_WIDE
bool MaskHasAvx2() {
  return tamso::base::cpu::HasAVX2();
}

// XORs whole blocks of 32 bytes with the key, which starts each block;
// returns the bytes done.
__attribute__((target("avx2"))) std::size_t MaskWide(unsigned char* p, std::size_t n,
                                                     std::uint32_t key) {
  const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), _mm256_xor_si256(v, k));
  }
  return i;
}
#endif

}  // namespace

void prepare_key(prepared_key& prepared, std::uint32_t key) {
  prepared[0] = static_cast<unsigned char>(key & 0xff);
  prepared[1] = static_cast<unsigned char>((key >> 8) & 0xff);
  prepared[2] = static_cast<unsigned char>((key >> 16) & 0xff);
  prepared[3] = static_cast<unsigned char>((key >> 24) & 0xff);
}

// XORs the buffer with the key repeated from its first byte, 32 or eight
// bytes at a time, then turns the key so that the next buffer goes on where
// this one ended.
void mask_inplace(net::mutable_buffer const& b, prepared_key& key) {
  auto* p = static_cast<unsigned char*>(b.data());
  const std::size_t n = b.size();
  std::size_t i = 0;
#if TAMSO_WS_MASK_WIDE
  if (n >= 32 && MaskHasAvx2()) {
    std::uint32_t k4;
    std::memcpy(&k4, key.data(), sizeof k4);
    i = MaskWide(p, n, k4);
  }
#endif
  unsigned char wide[8];
  for (int j = 0; j < 8; ++j)
    wide[j] = key[j % 4];
  std::uint64_t k;
  std::memcpy(&k, wide, sizeof k);
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, p + i, sizeof v);
    v ^= k;
    std::memcpy(p + i, &v, sizeof v);
  }
  for (; i < n; ++i)
    p[i] ^= key[i % 4];
  const prepared_key was = key;
  for (std::size_t j = 0; j < 4; ++j)
    key[j] = was[(j + n) % 4];
}

// The UTF-8 check of text frames, a message arriving in any number of
// pieces: a table-driven automaton over the bytes of multi-byte sequences
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF), with
// runs of ASCII skipped 64 or 32 bytes at a time. A write fails as soon as the
// text so far cannot begin valid UTF-8, a sequence cut at the piece's end
// included. The automaton's state lives in need_ (0: between sequences);
// p_ and cp_ are not used.

namespace {

// The classes of bytes the automaton tells apart.
enum Utf8Class : std::uint8_t {
  kAscii,      // 00..7F
  kCont80,     // 80..8F
  kCont90,     // 90..9F
  kContA0,     // A0..BF
  kNever,      // C0, C1, F5..FF
  kLead2,      // C2..DF
  kLeadE0,     // E0
  kLead3,      // E1..EC, EE, EF
  kLeadED,     // ED
  kLeadF0,     // F0
  kLead4,      // F1..F3
  kLeadF4,     // F4
  kClassCount  // -
};

// States: 0 between sequences, 1 failed; 2, 3, 4 wanting one, two or three
// more of 80..BF; 5 after E0 (A0..BF), 6 after ED (80..9F), 7 after F0
// (90..BF), 8 after F4 (80..8F).
constexpr std::uint8_t kUtf8Fail = 1;
constexpr int kUtf8States = 9;

struct Utf8Tables {
  std::uint8_t byte_class[256];
  std::uint8_t next[kUtf8States][kClassCount];

  constexpr Utf8Tables() : byte_class(), next() {
    for (int c = 0; c < 256; ++c) {
      std::uint8_t k = kNever;
      if (c < 0x80) {
        k = kAscii;
      } else if (c < 0x90) {
        k = kCont80;
      } else if (c < 0xA0) {
        k = kCont90;
      } else if (c < 0xC0) {
        k = kContA0;
      } else if (c < 0xC2) {
        k = kNever;
      } else if (c < 0xE0) {
        k = kLead2;
      } else if (c == 0xE0) {
        k = kLeadE0;
      } else if (c == 0xED) {
        k = kLeadED;
      } else if (c < 0xF0) {
        k = kLead3;
      } else if (c == 0xF0) {
        k = kLeadF0;
      } else if (c < 0xF4) {
        k = kLead4;
      } else if (c == 0xF4) {
        k = kLeadF4;
      }
      byte_class[c] = k;
    }
    for (auto& row : next)
      for (auto& to : row)
        to = kUtf8Fail;
    next[0][kAscii] = 0;
    next[0][kLead2] = 2;
    next[0][kLeadE0] = 5;
    next[0][kLead3] = 3;
    next[0][kLeadED] = 6;
    next[0][kLeadF0] = 7;
    next[0][kLead4] = 4;
    next[0][kLeadF4] = 8;
    for (std::uint8_t k : {kCont80, kCont90, kContA0}) {
      next[2][k] = 0;
      next[3][k] = 2;
      next[4][k] = 3;
    }
    next[5][kContA0] = 2;
    next[6][kCont80] = 2;
    next[6][kCont90] = 2;
    next[7][kCont90] = 3;
    next[7][kContA0] = 3;
    next[8][kCont80] = 3;
  }
};
constexpr Utf8Tables kUtf8;

#if TAMSO_WS_MASK_WIDE
// Whole blocks of 64 ASCII bytes at the start of p[0, n).
__attribute__((target("avx2"))) std::size_t AsciiRunWide(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0) break;
  }
  return i;
}
#endif

// Bytes of p[0, n) before the first that is not ASCII, in steps of 64 or 32.
std::size_t AsciiRun(const std::uint8_t* p, std::size_t n) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::size_t i = 0;
#if TAMSO_WS_MASK_WIDE
  if (n >= 64 && MaskHasAvx2()) i = AsciiRunWide(p, n);
#endif
  for (; i + 32 <= n; i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, p + i, sizeof w);
    if (((w[0] | w[1] | w[2] | w[3]) & kHigh) != 0) break;
  }
  return i;
}

}  // namespace

void utf8_checker::reset() {
  need_ = 0;
}

bool utf8_checker::finish() {
  const bool whole = need_ == 0;
  reset();
  return whole;
}

bool utf8_checker::write(std::uint8_t const* in, std::size_t size) {
  std::size_t state = need_;
  if (state == kUtf8Fail) return false;
  std::size_t i = 0;
  while (i < size) {
    if (state == 0 && in[i] < 0x80) {
      i += AsciiRun(in + i, size - i);
      // ASCII goes on in place; anything else takes the automaton.
      while (i < size && in[i] < 0x80)
        ++i;
      if (i == size) break;
    }
    state = kUtf8.next[state][kUtf8.byte_class[in[i]]];
    ++i;
    if (state == kUtf8Fail) break;
  }
  need_ = state;
  return state != kUtf8Fail;
}

bool check_utf8(char const* p, std::size_t n) {
  utf8_checker c;
  if (!c.write(reinterpret_cast<const std::uint8_t*>(p), n)) return false;
  return c.finish();
}

}  // namespace boost::beast::websocket::detail
