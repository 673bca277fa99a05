// Telling the canonical configuration layout from the older one.
#pragma once

#include <string>

#include "base/error.h"
#include "base/json/value.h"

namespace tamso::config {

inline constexpr char kLayoutCanonical[] = "canonical";
inline constexpr char kLayoutLegacy[] = "legacy";

// "canonical" or "legacy" for a generic document (see LoadedYAMLDocument), by
// the marker keys of each layout; markers of both give "classification" /
// "mixed_config_formats".
base::Result<std::string> ClassifyConfigDocument(const base::json::Value& document);

}  // namespace tamso::config
