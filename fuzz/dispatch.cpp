// The fuzz program's entry points. build/test/fuzz/<target> is a link to the
// one program, and the name it is run under picks the target, once, before
// libFuzzer reads its first input.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "entries.h"

namespace {
// libFuzzer's C interface gives the input alone, so the target chosen at start
// is kept for the process: a fuzz program runs one target, never beside others.
int (*g_target)(const uint8_t*, size_t) = nullptr;

std::string_view baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  std::string_view self = *argc > 0 && (*argv)[0] != nullptr ? baseName((*argv)[0]) : "";
  for (const tamso::fuzz::Entry& entry : tamso::fuzz::Entries()) {
    if (self == entry.name) {
      g_target = entry.run;
      return 0;
    }
  }
  std::fprintf(stderr,
               "tamso-fuzz: no fuzz target is named \"%.*s\"; run one of the links beside this "
               "program:\n",
               static_cast<int>(self.size()), self.data());
  for (const tamso::fuzz::Entry& entry : tamso::fuzz::Entries()) {
    std::fprintf(stderr, "  %s\n", entry.name);
  }
  std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return g_target(data, size);
}
