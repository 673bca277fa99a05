// Total readers of the graph's generic JSON documents: a member that is
// missing or of another kind reads as empty, zero or absent, never as an
// error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/forward.h"

namespace tamso::appgraph {

using Value = base::json::Value;

// The member of an object, or null when value is no object or lacks it.
const Value& member(const Value& value, std::string_view key);
// The member's text when it is a string, else "".
std::string stringMember(const Value& value, std::string_view key);
// Whether the member is the JSON value true.
bool trueMember(const Value& value, std::string_view key);

// The elements of a list that are objects with at least one member, in
// order; anything but a list gives none.
std::vector<const Value*> tovraMaps(const Value& value);
// The non-empty string elements of a list, in order.
std::vector<std::string> tovraStringSlice(const Value& value);
// An integer as it is, a float cut toward zero (clamped to the 64-bit
// range), an exact number text parsed as a base-10 integer (0 when it is
// none, the nearest limit when out of range); anything else 0.
int64_t tovraInt(const Value& value);
// The first non-empty string of "label" and "semantic_name", else "id" when
// it is a string, else "".
std::string tovraScreenLabel(const Value& node);
// One {"area", "screens"} object per key of the stats' "product_areas"
// object, in ascending byte order of the keys.
Value tovraProductAreas(const Value& stats);
// The one-line summary of a screen or edge in a titled list.
std::string tovraNamedListSummary(const Value& item);
// Go's default text form of a value ("<nil>" for null or absence).
std::string tovraDefaultText(const Value& value);

}  // namespace tamso::appgraph
