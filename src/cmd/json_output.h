// One JSON document on standard output.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/json/value.h"

namespace tamso::cmd {

// The value indented by two spaces, "<", ">" and "&" escaped, then a line
// feed, on standard output.
base::Status encodeJSON(const base::json::OrderedValue& value);
base::Status encodeJSON(const base::json::Value& value);

// Writes an encoded document to standard output; a failed write (a full disk,
// a closed pipe) is returned as "failed to write JSON output: <reason>".
base::Status writeJSONText(std::string_view text);

}  // namespace tamso::cmd
