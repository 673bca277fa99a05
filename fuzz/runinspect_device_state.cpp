// Feeds arbitrary bytes to the device-state reader and runs every analysis
// over what it reads. Beyond not crashing: step ranges are ordered.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "runinspect/device_state.h"
#include "runinspect/identity.h"
#include "runinspect/summary.h"

namespace {

using namespace tamso;

// Aborting is what makes libFuzzer report a broken rule as a crash and keep the input that caused
// it.
[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "runinspect_device_state: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  runinspect::ParsedLines parsed = runinspect::parseJSONLLines(bytes);
  // An input has to name "s1" or "s2" for its lines to match a step in this table.
  runinspect::MapIndexer indexer({{"s1", 1}, {"s2", 2}});
  for (int64_t at : {0, 1}) {
    for (const auto& p : runinspect::ListCapturedPaths(parsed.lines, indexer, at)) {
      // Equal ends pass: a range of 1 to 1 is ordered, 2 to 1 is not.
      if (p.first_seen_step > p.last_seen_step) Broken("path step range reversed");
      // The lookup takes the same lines, indexer and step as the listing, since with another step
      // a missing snapshot would prove nothing.
      auto snap = runinspect::LatestStateForPath(parsed.lines, indexer, p.path, at);
      if (!snap) Broken("a listed path has no snapshot");
    }
    for (const auto& f : runinspect::DetectIdentity(parsed.lines, indexer, {.AtStep = at})) {
      if (f.first_seen_step > f.last_seen_step) Broken("identity step range reversed");
    }
    for (const auto& t : runinspect::DetectTraces(parsed.lines, indexer, {.AtStep = at})) {
      if (t.value.empty()) Broken("a trace record without a value");
    }
  }
  return 0;
}
