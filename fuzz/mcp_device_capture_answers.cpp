// Feeds arbitrary bytes to the readers of the worker's answers that the
// screenshot, on-device state tools and polls take in: the PNG header check
// and the four state records. Beyond not crashing: an accepted PNG header
// gives the size written in it, within bounds, and a decoded state record
// is written out and reads back as the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/json/codec.h"
#include "mcp/device_screenshot.h"
#include "mcp/device_state_records.h"

namespace {

[[noreturn]] void captureAnswerFault(const char* what) {
  std::fprintf(stderr, "mcp_device_capture_answers: %s\n", what);
  std::abort();
}

template <class T>
void stateRoundTrip(const tamso::base::Result<T>& decoded,
                    tamso::base::Result<T> (*decode)(std::string_view)) {
  if (!decoded.ok()) return;
  auto written = tamso::base::json::Encode(*decoded);
  if (!written.ok()) return;
  auto again = decode(*written);
  if (!again.ok()) captureAnswerFault("a written state record does not read back");
  auto rewritten = tamso::base::json::Encode(*again);
  if (!rewritten.ok() || *rewritten != *written) {
    captureAnswerFault("a state record changed on a second round");
  }
}

uint32_t captureBigEndian(std::string_view s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso::mcp;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto png = checkScreenshotPNG(text); png.ok()) {
    if (png->Width == 0 || png->Height == 0 || png->Width > kMaxScreenshotSide ||
        png->Height > kMaxScreenshotSide) {
      captureAnswerFault("an accepted PNG is out of bounds");
    }
    if (png->Width != captureBigEndian(text, 16) || png->Height != captureBigEndian(text, 20)) {
      captureAnswerFault("an accepted PNG's size is not its header's");
    }
  }
  stateRoundTrip(decodeDeviceStateList(text), &decodeDeviceStateList);
  stateRoundTrip(decodeDeviceStateSnapshot(text), &decodeDeviceStateSnapshot);
  stateRoundTrip(decodeDeviceStateDiff(text), &decodeDeviceStateDiff);
  stateRoundTrip(decodeDeviceStateQuery(text), &decodeDeviceStateQuery);
  return 0;
}
