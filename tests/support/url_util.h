// Percent encoding for the stand-in servers' addresses and query strings.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tamso::harness {

// Decodes %XX escapes; with plus_is_space a "+" becomes a blank (query components).
std::string PercentDecode(std::string_view text, bool plus_is_space);
// Escapes everything but unreserved characters (and "/" when keep_slash).
std::string PercentEncode(std::string_view text, bool keep_slash = false);
// Splits "a=1&b=x+y" into decoded pairs.
std::multimap<std::string, std::string> ParseQuery(std::string_view raw_query);

}  // namespace tamso::harness
