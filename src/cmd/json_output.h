// One JSON document on standard output.
#pragma once

#include "base/error.h"
#include "base/json/value.h"

namespace tamso::cmd {

// The value indented by two spaces, "<", ">" and "&" escaped, then a line
// feed, on standard output.
base::Status encodeJSON(const base::json::OrderedValue& value);
base::Status encodeJSON(const base::json::Value& value);

}  // namespace tamso::cmd
