// Feeds arbitrary bytes to what the dev-loop command runner reads from its
// child: the JSON documents of the dev commands and the progress lines of a
// rebuild wait. A document that decodes is written, decodes again and is
// written the same way a second time; every line of the input is tried as a
// progress line.
#include <cstdint>
#include <string_view>

#include "devloop/command_runner.h"
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso::devloop;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tamso::fuzzing::RoundTrip<StartResult>(bytes, "dev_runner_output", "a start result changes");
  tamso::fuzzing::RoundTrip<StatusResult>(bytes, "dev_runner_output", "a status result changes");
  tamso::fuzzing::RoundTrip<StopResult>(bytes, "dev_runner_output", "a stop result changes");
  tamso::fuzzing::RoundTrip<RebuildResult>(bytes, "dev_runner_output", "a rebuild result changes");
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t nl = bytes.find('\n', start);
    std::string_view line =
        bytes.substr(start, nl == std::string_view::npos ? bytes.npos : nl - start);
    (void)parseRebuildProgressLine(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  boundedTailBuffer tail(size % 64);
  tail.Write(bytes);
  (void)tail.String();
  return 0;
}
