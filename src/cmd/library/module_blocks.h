// The blocks of a module: read from a YAML blocks file (top-level key
// `blocks`) and written back as YAML for `module get`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/value.h"

namespace tamso::cmd {

// The `blocks` sequence of a YAML document, each block as a generic value
// (mappings with text keys, sequences, scalars typed by the YAML core
// schema). Other top-level keys are ignored; an absent or null `blocks`, or
// an empty document, gives no blocks.
base::Result<std::vector<base::json::Value>> parseModuleBlocksYAML(std::string_view text);

// {"blocks": blocks} as block YAML: four-space indentation, mapping keys in
// byte order, a final line feed.
base::Result<std::string> renderModuleBlocksYAML(const std::vector<base::json::Value>& blocks);

}  // namespace tamso::cmd
