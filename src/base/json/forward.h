// Forward declarations of the JSON library's value types and the program's
// names for them, for headers that only name them (by reference, or as a
// return type), and RawJSON; the full library is base/json/value.h.
#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace tamso::base::json {

// A decoded document. Object keys are kept sorted, as Go writes its maps.
using Value = nlohmann::json;
// A document whose objects keep insertion order (documents built in record
// field order, schemas).
using OrderedValue = nlohmann::ordered_json;
// A free-form JSON object (Go's map[string]any).
using Object = std::map<std::string, Value>;

// The exact text of one JSON value, kept undecoded (Go's json.RawMessage).
// Empty text means unset: it is written as null and is empty for omit-empty
// fields. Decoding stores the value's bytes as they were, white space inside
// included; a JSON null is stored as the text "null".
struct RawJSON {
  std::string text;

  bool empty() const { return text.empty(); }
  bool operator==(const RawJSON&) const = default;
};

}  // namespace tamso::base::json
