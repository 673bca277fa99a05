// ASCII case mapping, for keywords and protocol tokens that are ASCII by
// definition: bytes outside A-Z and a-z are kept as they are, so a non-ASCII
// letter never folds into an ASCII one (as U+017F would into "s").
#pragma once

#include <string>
#include <string_view>

namespace tamso::base::text {

std::string ToUpperASCII(std::string_view s);
std::string ToLowerASCII(std::string_view s);

}  // namespace tamso::base::text
