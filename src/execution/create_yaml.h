// Reading the test definition handed to test creation (private to the
// package).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/value.h"

namespace tamso::execution {

// What creation reads of a YAML test definition, under the top-level "test":
// the metadata's tags, the build's (app) name and the blocks, which keep any
// shape and travel to the service as JSON.
struct createTestYAMLDefinition {
  std::vector<std::string> Tags;
  std::string BuildName;
  std::vector<base::json::Value> Blocks;
};

// Decodes the first document of text (which must not be blank). Scalars read
// as text where text is wanted; blocks become JSON values with mappings as
// objects, integers and floats as numbers, booleans, null and everything else
// as text. Aliases and merge keys are resolved; a key given twice in one
// mapping, a block mapping key that is not text and a non-finite number in a
// block are refused, since the service takes blocks as JSON.
base::Result<createTestYAMLDefinition> decodeCreateTestYAML(std::string_view text);

}  // namespace tamso::execution
