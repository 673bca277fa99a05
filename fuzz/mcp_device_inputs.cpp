// Feeds arbitrary bytes to what the device tools read from outside: the
// worker's "/tap_target" answer, and URLs and address literals given for
// the device (hosts resolve through a fixed table, never the network).
// Beyond not crashing: an accepted URL comes back unchanged, and a literal
// address prints as a literal of the same address.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/codec.h"
#include "mcp/device_frame.h"
#include "mcp/device_records.h"
#include "platform/net/lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)base::json::Decode<mcp::workerTapTargetResponse>(text);
  mcp::HostResolver resolve =
      [](const std::string& host) -> base::Result<std::vector<platform::net::IPAddress>> {
    if (host.size() % 2) return base::Error("no such host");
    return std::vector<platform::net::IPAddress>{*platform::net::ParseIP("93.184.216.34")};
  };
  if (auto checked = mcp::validateExternalURL(text, resolve); checked.ok() && *checked != text) {
    std::fprintf(stderr, "mcp_device_inputs: an accepted URL changed\n");
    std::abort();
  }
  if (auto addr = platform::net::ParseIP(text)) {
    (void)mcp::isInternalAddress(*addr);
    auto again = platform::net::ParseIP(addr->String());
    if (!again || !(*again == *addr)) {
      std::fprintf(stderr, "mcp_device_inputs: an address does not read back\n");
      std::abort();
    }
  }
  return 0;
}
