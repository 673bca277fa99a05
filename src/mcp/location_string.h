// The location override of the run tools: "lat,lng" as an agent writes it.
#pragma once

#include <string_view>

#include "base/error.h"

namespace tamso::mcp {

struct mcpLocation {
  double Latitude = 0;
  double Longitude = 0;
};

// Split at the first comma, each part trimmed and read as Go reads a float64;
// latitude in [-90, 90], longitude in [-180, 180] (NaN is neither).
base::Result<mcpLocation> parseLocationString(std::string_view text);

}  // namespace tamso::mcp
