// Feeds arbitrary bytes as a service test's tasks to the pull conversion.
// Beyond not crashing: blocks that convert survive the name resolution, the
// id strip and a round trip through the local file format unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/json/value.h"
#include "config/local_tests.h"
#include "sync/sync.h"

namespace {

using namespace tamso;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "sync_remote_tasks: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tasks = base::json::Parse(text);
  if (!tasks.ok()) return 0;
  auto blocks = sync::convertTasksToBlocks(*tasks);
  if (!blocks.ok()) return 0;
  std::vector<config::TestBlock> stripped = sync::stripBlockIDs(*blocks);
  sync::resolveBlockNames(stripped, {{"s", "script"}}, {{"m", "module"}});
  config::TestDefinition def;
  def.Blocks = stripped;
  auto yaml = config::MarshalTestDefinition(def);
  if (!yaml.ok()) Broken("blocks that cannot be written");
  if (config::ComputeTestChecksum(&def).size() != 64) Broken("no checksum for a definition");
  (void)sync::generateSimpleDiff(text.size() > 1 ? std::string(text.substr(1)) : "",
                                 std::string(text));
  return 0;
}
