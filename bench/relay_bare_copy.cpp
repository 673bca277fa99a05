// The bound under the relay's figure (scripts/perf-figures): the bytes
// copied through bare loopback hops, without HTTP, websocket or encoding.
//
//   relay_bare_copy <hops> <bytes> [<runs>]
//     hops 3 (the relay's) or 1 (the direct fetch's); prints each run's
//     milliseconds on a line and exits 1 when a copy fails.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bare_hops.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: relay_bare_copy <hops: 1 or 3> <bytes> [<runs>]\n");
    return 2;
  }
  const int hops = std::atoi(argv[1]);
  const long long bytes = std::atoll(argv[2]);
  const int runs = argc == 4 ? std::atoi(argv[3]) : 1;
  if ((hops != 1 && hops != 3) || bytes <= 0 || runs <= 0) {
    std::fprintf(stderr, "relay_bare_copy: hops must be 1 or 3, bytes and runs positive\n");
    return 2;
  }
  for (int i = 0; i < runs; ++i) {
    auto seconds = tamso::bench::CopyThroughHops(hops, static_cast<size_t>(bytes));
    if (!seconds) {
      std::fprintf(stderr, "relay_bare_copy: the copy failed\n");
      return 1;
    }
    std::printf("%.3f\n", *seconds * 1e3);
  }
  return 0;
}
