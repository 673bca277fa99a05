// Feeds arbitrary bytes to the readers of the device-session store and of a
// worker's health answer. Beyond not crashing: a store that decodes is
// written out and reads back as the same store.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "device/session_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso::device;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parseWorkerHealth(text);
  auto state = decodePersistedState(text);
  if (!state.ok()) return 0;
  auto written = encodePersistedState(*state);
  if (!written.ok()) return 0;  // e.g. a time outside the years RFC 3339 can show
  auto again = decodePersistedState(*written);
  if (!again.ok()) {
    std::fprintf(stderr, "device_session_store: a written store does not read back\n");
    std::abort();
  }
  auto rewritten = encodePersistedState(*again);
  if (!rewritten.ok() || *rewritten != *written) {
    std::fprintf(stderr, "device_session_store: a store changed on a second round\n");
    std::abort();
  }
  return 0;
}
