// Byte budgets for text that must not split a UTF-8 sequence.
#pragma once

#include <cstddef>
#include <string_view>

namespace tamso::base::text {

// The longest prefix of at most max_bytes bytes, and the longest suffix of at
// most max_bytes bytes, that do not split a UTF-8 sequence.
std::string_view PrefixBytes(std::string_view s, size_t max_bytes);
std::string_view SuffixBytes(std::string_view s, size_t max_bytes);

// The same budgets cut between words: the prefix ends, and the suffix starts,
// at a blank (the blanks at the cut dropped) when one lies in the half of the
// budget next to the cut; otherwise at a character boundary as above. Text
// within the budget is returned whole.
std::string_view PrefixWords(std::string_view s, size_t max_bytes);
std::string_view SuffixWords(std::string_view s, size_t max_bytes);

}  // namespace tamso::base::text
