// Splitting text into lines and words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamso::base::text {

// The pieces of text between line feeds (strings.Split(text, "\n")): an
// empty text gives one empty line, a trailing line feed a last empty line.
std::vector<std::string_view> SplitLines(std::string_view text);

// The words of text between runs of Unicode white space (strings.Fields);
// none for a blank text.
std::vector<std::string_view> Fields(std::string_view text);

}  // namespace tamso::base::text
