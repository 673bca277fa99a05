// Why UUID::Parse refused a text, in the words of Go's uuid.Parse.
#pragma once

#include <string>
#include <string_view>

namespace tamso::base {

// "invalid UUID format" when text has the length of one of the accepted
// forms (32, 36, 38 or 45 bytes), else "invalid UUID length: %d".
std::string UUIDParseErrorText(std::string_view text);

}  // namespace tamso::base
