#include "platform/archive/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>

#include "base/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tamso::platform::archive {

namespace {

#if defined(__x86_64__)

// Folding constants of the reflected polynomial 0xEDB88320: x^(8*128+32),
// x^(8*128-32), x^(4*128+32), x^(4*128-32), x^(128+32), x^(128-32) and x^64
// mod P, then P itself and floor(x^64 / P) for the final Barrett reduction
// (all bit-reflected).
alignas(16) constexpr uint64_t kFold8[2] = {0x01e88ef372, 0x014a7fe880};
alignas(16) constexpr uint64_t kFold4[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr uint64_t kFold1[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr uint64_t kFold64[2] = {0x0163cd6124, 0};
alignas(16) constexpr uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};

#define TAMSO_FOLDING __attribute__((target("pclmul,sse4.1")))

TAMSO_FOLDING inline __m128i load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// a times k's low half, xor a times k's high half, xor the next block.
TAMSO_FOLDING inline __m128i fold(__m128i a, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(a, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(a, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// The last 16-byte blocks folded into x1, then its 128 bits reduced to the
// CRC register.
TAMSO_FOLDING uint32_t FoldTailAndReduce(__m128i x1, const unsigned char* p, size_t n) {
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
  for (; n >= 16; p += 16, n -= 16)
    x1 = fold(x1, k, load(p));
  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x2b = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  x2b = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, low32);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k, 0x00), x2b);
  // Barrett reduction to 32 bits.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  x2b = _mm_and_si128(x1, low32);
  x2b = _mm_clmulepi64_si128(x2b, k, 0x10);
  x2b = _mm_and_si128(x2b, low32);
  x2b = _mm_clmulepi64_si128(x2b, k, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// Carry-less multiply folding over n bytes (a multiple of 16, at least 64);
// reg is the CRC register as it stands, not inverted.
TAMSO_FOLDING uint32_t FoldCrc(uint32_t reg, const unsigned char* p, size_t n) {
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x2 = load(p + 16);
  __m128i x3 = load(p + 32);
  __m128i x4 = load(p + 48);
  p += 64;
  n -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
  for (; n >= 64; p += 64, n -= 64) {
    x1 = fold(x1, k, load(p));
    x2 = fold(x2, k, load(p + 16));
    x3 = fold(x3, k, load(p + 32));
    x4 = fold(x4, k, load(p + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  return FoldTailAndReduce(x1, p, n);
}

// The same eight blocks of 16 bytes at a time, two to a register, where the
// processor multiplies 256-bit registers (n a multiple of 16, at least 256).
#define TAMSO_FOLDING_WIDE __attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1")))

TAMSO_FOLDING_WIDE inline __m256i load2(const unsigned char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

TAMSO_FOLDING_WIDE inline __m256i fold2(__m256i a, __m256i k, __m256i next) {
  __m256i lo = _mm256_clmulepi64_epi128(a, k, 0x00);
  __m256i hi = _mm256_clmulepi64_epi128(a, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(hi, lo), next);
}

TAMSO_FOLDING_WIDE uint32_t FoldCrcWide(uint32_t reg, const unsigned char* p, size_t n) {
  __m256i x1 =
      _mm256_xor_si256(load2(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(reg))));
  __m256i x2 = load2(p + 32);
  __m256i x3 = load2(p + 64);
  __m256i x4 = load2(p + 96);
  p += 128;
  n -= 128;
  const __m256i k8 =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kFold8)));
  for (; n >= 128; p += 128, n -= 128) {
    x1 = fold2(x1, k8, load2(p));
    x2 = fold2(x2, k8, load2(p + 32));
    x3 = fold2(x3, k8, load2(p + 64));
    x4 = fold2(x4, k8, load2(p + 96));
  }
  // The eight blocks, in order, into one.
  const __m128i k1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
  const __m256i parts[4] = {x1, x2, x3, x4};
  __m128i x = _mm256_castsi256_si128(parts[0]);
  x = fold(x, k1, _mm256_extracti128_si256(parts[0], 1));
  for (int i = 1; i < 4; ++i) {
    x = fold(x, k1, _mm256_castsi256_si128(parts[i]));
    x = fold(x, k1, _mm256_extracti128_si256(parts[i], 1));
  }
  return FoldTailAndReduce(x, p, n);
}

#undef TAMSO_FOLDING_WIDE
#undef TAMSO_FOLDING

bool HasFolding() {
  return base::cpu::HasPCLMULAndSSE41();
}

bool HasWideFolding() {
  static const bool yes = HasFolding() && base::cpu::HasAVX2() && base::cpu::HasVPCLMULQDQ();
  return yes;
}

#endif

uint32_t ZlibCrc(uint32_t crc, const unsigned char* p, size_t n) {
  while (n > 0) {
    uInt step = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
    crc = static_cast<uint32_t>(::crc32(crc, p, step));
    p += step;
    n -= step;
  }
  return crc;
}

}  // namespace

uint32_t Crc32(uint32_t crc, std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
#if defined(__x86_64__)
  if (n >= 64 && HasFolding()) {
    size_t bulk = n & ~size_t{15};
    crc = bulk >= 256 && HasWideFolding() ? ~FoldCrcWide(~crc, p, bulk) : ~FoldCrc(~crc, p, bulk);
    p += bulk;
    n -= bulk;
  }
#endif
  return ZlibCrc(crc, p, n);
}

}  // namespace tamso::platform::archive
