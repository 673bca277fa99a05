#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/build_info.h"

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "version") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::printf("tamso version %s\n", TAMSO_BUILD_VERSION);
    return 0;
  }
  std::fprintf(stderr, "Error: unknown command\n");
  return 1;
}
