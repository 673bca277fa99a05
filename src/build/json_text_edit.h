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
// member keeps its place and gets the new value; a new one comes after the
// last member (after a comma). In an object written on one line the value
// goes in as given; in one over several lines it is laid out like the
// object's own members: on a line of its own with their indentation, one
// member a line nested by the same step, their key-value separator and line
// breaks. The first of duplicate keys counts. Fails when the document or the
// member is not an object.
base::Result<std::string> setNestedMember(std::string_view text, std::string_view object,
                                          std::string_view key, std::string_view raw);

}  // namespace tamso::build
