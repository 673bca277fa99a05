// Counting and replacing the places of a piece of text, for tests that read
// or edit what the program wrote.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamso::harness {

// The places of part in text that do not overlap; none for an empty part.
inline size_t CountOccurrences(std::string_view text, std::string_view part) {
  if (part.empty()) return 0;
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// text with every place of from, left to right, made to; an empty from
// changes nothing.
inline std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace tamso::harness
