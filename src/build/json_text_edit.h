// Package-private: a member set inside JSON text without touching any other
// byte of it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::build {

// Whether the top-level object of a valid JSON document has the member.
bool hasTopLevelMember(std::string_view text, std::string_view key);

// Sets the member `key` of the object held by the top-level member `object`
// of a valid JSON document to the compact JSON value `raw`. An existing
// member keeps its place and gets the new value; a new one is appended right
// before the object's closing brace, after a comma when the object has
// members. The first of duplicate keys counts. Fails when the document or the
// member is not an object.
base::Result<std::string> setNestedMember(std::string_view text, std::string_view object,
                                          std::string_view key, std::string_view raw);

}  // namespace tamso::build
