/*
 * Asks the processor once for its optional instruction sets and answers the queries from the
 * stored result. On architectures other than x86-64 the flags keep their false defaults.
 */
#include "base/cpu_features.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace tamso::base::cpu {

namespace {

struct Features {
  bool avx2 = false;
  bool vpclmulqdq = false;
  bool pclmul = false;
  bool sse41 = false;
};

Features Detect() {
  Features f;
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  f.pclmul = (c & bit_PCLMUL) != 0;
  f.sse41 = (c & bit_SSE4_1) != 0;
  // AVX registers are usable when the system saves them (XCR0 bits 1 and 2).
  if ((c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0) {
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    // 6 is binary 110, so both state bits must be set. The second query overwrites b and c, which
    // is why the first answer's flags are read before it.
    if ((lo & 6) == 6 && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
      f.avx2 = (b & bit_AVX2) != 0;
      f.vpclmulqdq = (c & bit_VPCLMULQDQ) != 0;
    }
  }
#endif
  return f;
}

const Features& Get() {
  static const Features features = Detect();
  return features;
}

}  // namespace

bool HasAVX2() {
  return Get().avx2;
}

bool HasVPCLMULQDQ() {
  return Get().vpclmulqdq;
}

bool HasPCLMULAndSSE41() {
  return Get().pclmul && Get().sse41;
}

}  // namespace tamso::base::cpu
