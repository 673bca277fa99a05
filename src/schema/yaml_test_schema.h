// Two descriptions of the YAML test format for language models and tools: a
// nested map and a Markdown reference. Documentation only; neither validates.
#pragma once

#include <string_view>

#include "base/json/forward.h"

namespace tamso::schema {

// A new map on every call.
base::json::Value YAMLTestSchemaJSON();

// The Markdown reference.
extern const std::string_view YAMLTestSchema;

}  // namespace tamso::schema
