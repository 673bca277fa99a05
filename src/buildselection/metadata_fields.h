// Package-private: reading fields of build metadata of any JSON shape.
#pragma once

#include <string>
#include <string_view>

#include "base/json/value.h"

namespace tamso::buildselection {

// The value under key as trimmed text when it is a string or bytes; empty
// otherwise (also for a missing key).
std::string readString(const base::json::Object& metadata, std::string_view key);
// The same inside a nested object.
std::string readString(const base::json::Value& object, std::string_view key);

// The object under key, or nothing when the value is missing or no object.
const base::json::Value* toStringMap(const base::json::Object& metadata, std::string_view key);

}  // namespace tamso::buildselection
