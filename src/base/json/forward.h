// Forward declarations of the JSON library's value types and the program's
// names for them, for headers that only name them (by reference, or as a
// return type); the full library is base/json/value.h.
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

}  // namespace tamso::base::json
