// HTTP tokens: the characters of method names and header field names.
#pragma once

#include <string_view>

namespace tamso::platform::http {

// A tchar: a letter, a digit or one of !#$%&'*+-.^_`|~ (ASCII only).
bool IsTokenChar(unsigned char c);

// A token is one or more tchars.
bool IsToken(std::string_view s);

}  // namespace tamso::platform::http
