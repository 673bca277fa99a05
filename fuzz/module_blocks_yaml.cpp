// Feeds arbitrary bytes to the module blocks reader. Beyond not crashing:
// blocks that are written out again read back as the same blocks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "cmd/library/module_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto blocks = tamso::cmd::parseModuleBlocksYAML(text);
  if (!blocks.ok() || blocks->empty()) return 0;
  auto written = tamso::cmd::renderModuleBlocksYAML(*blocks);
  if (!written.ok()) return 0;
  auto again = tamso::cmd::parseModuleBlocksYAML(*written);
  if (!again.ok() || *again != *blocks) {
    std::fprintf(stderr, "module_blocks_yaml: written blocks do not read back\n");
    std::abort();
  }
  return 0;
}
