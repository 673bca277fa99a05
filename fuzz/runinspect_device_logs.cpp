// Feeds arbitrary bytes to the device-log reader and its filters. Beyond not
// crashing: every level is one of the known letters, and filtering by level
// keeps only lines of those levels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "runinspect/device_logs.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "runinspect_device_logs: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso::runinspect;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<LogLine> lines = ParseLogText(bytes);
  for (const LogLine& line : lines) {
    if (!line.Level.empty() && std::string_view("VDIWEF").find(line.Level) == std::string::npos) {
      Broken("unknown level letter");
    }
  }
  LogFilter filter;
  filter.Levels = NormaliseLevels({"warn,error", std::string(bytes.substr(0, 64))});
  for (const LogLine& line : filter.Apply(lines)) {
    if (!filter.Levels.contains(line.Level)) Broken("a line of another level was kept");
  }
  if (TailN(lines, 3).size() > lines.size()) Broken("tail grew");
  return 0;
}
