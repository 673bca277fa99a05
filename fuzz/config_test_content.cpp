// Feeds arbitrary text to the check of test content handed in from outside.
// Beyond not crashing: content that passes with its blocks required also
// passes without, and a test that passes and reads is still accepted once
// written out as a test file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "config/local_tests.h"
#include "config/test_content.h"

namespace {

[[noreturn]] void testContentFault(const char* what) {
  std::fprintf(stderr, "config_test_content: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool with_blocks = tamso::config::CheckTestContent(text, {.blocks_required = true}).ok();
  const bool without = tamso::config::CheckTestContent(text).ok();
  if (with_blocks && !without) testContentFault("refused only without its blocks required");
  if (!without) return 0;
  auto test = tamso::config::ParseLocalTest(text);
  if (!test.ok()) return 0;
  auto written = tamso::config::MarshalLocalTest(*test);
  if (!written.ok()) return 0;
  if (!tamso::config::CheckTestContent(*written, {.blocks_required = true}).ok())
    testContentFault("refused a test file as the program writes it");
  return 0;
}
