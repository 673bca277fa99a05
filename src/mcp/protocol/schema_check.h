// Checks a JSON value against a JSON Schema, for the keywords that the
// schemas derived from records use: type (one or a list, null included),
// enum, const, properties, required, additionalProperties, items, anyOf,
// oneOf and allOf; other keywords are ignored. Defaults ("default" of a
// property) can be filled in first. Private to the protocol layer.
#pragma once

#include "base/error.h"
#include "base/json/value.h"

namespace tamso::mcp::protocol {

// Adds the default of every property that the value's objects lack, at every
// level the schema describes.
void ApplyDefaults(const base::json::OrderedValue& schema, base::json::OrderedValue& value);

// The first mismatch, as "<where>: <keyword>: <what>" with <where> the JSON
// pointer of the value ("root" for the whole value).
base::Status CheckSchema(const base::json::OrderedValue& schema,
                         const base::json::OrderedValue& value);

}  // namespace tamso::mcp::protocol
