// What a graph query is narrowed to: the app a name or id means, the build
// a build text means, and relative start times.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"

namespace tamso::api {
struct App;
struct BuildVersion;
}  // namespace tamso::api

namespace tamso::appgraph {

// The apps of a name search that the text names: those whose id equals it
// or whose name equals it ignoring case; without any, those whose
// lower-cased name contains the lower-cased text. In the search's order.
std::vector<api::App> tovraAppCandidates(const std::vector<api::App>& apps, std::string_view text);

// The canonical lower-case UUID when text is a hyphenated UUID in any case;
// "" otherwise (braces, "urn:uuid:" and bare digits are names).
std::string tovraAppUUID(std::string_view text);

// The id of the first version whose id or version text equals text; text
// itself when none does.
std::string tovraBuildIDFor(const std::vector<api::BuildVersion>& versions, std::string_view text);

// "7d" or "12h" (any case, blanks around) as the RFC 3339 UTC time that
// long before now, without a fraction; any other text unchanged.
std::string tovraSinceToTime(std::string_view text, const base::Time& now);

}  // namespace tamso::appgraph
