#include "mcp/location_string.h"

#include "base/gotext.h"
#include "base/text.h"
#include "cli/value_text.h"

namespace tamso::mcp {

base::Result<mcpLocation> parseLocationString(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    return base::Error("invalid location format: expected lat,lng (e.g. 37.7749,-122.4194)");
  }
  auto lat = cli::detail::ParseFloat(base::text::TrimSpace(text.substr(0, comma)));
  if (!lat.ok()) return base::Error::Wrap("invalid latitude", lat.error());
  auto lng = cli::detail::ParseFloat(base::text::TrimSpace(text.substr(comma + 1)));
  if (!lng.ok()) return base::Error::Wrap("invalid longitude", lng.error());
  if (!(*lat >= -90 && *lat <= 90)) {
    return base::Error("latitude must be between -90 and 90 (got " +
                       base::FormatFloat(*lat, base::FloatForm::kStrconvG) + ")");
  }
  if (!(*lng >= -180 && *lng <= 180)) {
    return base::Error("longitude must be between -180 and 180 (got " +
                       base::FormatFloat(*lng, base::FloatForm::kStrconvG) + ")");
  }
  return mcpLocation{*lat, *lng};
}

}  // namespace tamso::mcp
