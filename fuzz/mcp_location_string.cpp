// Feeds arbitrary bytes as the location override of the run tools. Beyond not
// crashing: an accepted location is in range and reads back the same from
// its shortest text; a refused one says which part is wrong.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/gotext.h"
#include "mcp/location_string.h"

namespace {

using namespace tamso;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "mcp_location_string: %s\n", what);
  std::abort();
}

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = mcp::parseLocationString(text);
  if (!parsed.ok()) {
    const std::string error = parsed.error().text();
    if (!startsWith(error, "invalid location format: ") &&
        !startsWith(error, "invalid latitude: ") && !startsWith(error, "invalid longitude: ") &&
        !startsWith(error, "latitude must be ") && !startsWith(error, "longitude must be ")) {
      Broken("an error of another kind");
    }
    return 0;
  }
  const mcp::mcpLocation& at = *parsed;
  if (!(at.Latitude >= -90 && at.Latitude <= 90)) Broken("latitude out of range");
  if (!(at.Longitude >= -180 && at.Longitude <= 180)) Broken("longitude out of range");
  const std::string again = base::FormatFloat(at.Latitude, base::FloatForm::kStrconvG) + "," +
                            base::FormatFloat(at.Longitude, base::FloatForm::kStrconvG);
  auto reread = mcp::parseLocationString(again);
  if (!reread.ok()) Broken("the shortest text is refused");
  if (reread->Latitude != at.Latitude || reread->Longitude != at.Longitude) {
    Broken("the shortest text reads back differently");
  }
  return 0;
}
