/*
 * Cuts text into views of lines or words without copying, so the text must outlive the result.
 */
#include "base/text_split.h"

#include "base/text.h"

namespace tamso::base::text {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      // After a final line feed start equals the size, which substr accepts, giving the last empty
      // line. A carriage return stays in its line.
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> words;
  // npos means no word is open; otherwise this is where the current word begins.
  size_t start = std::string_view::npos;
  size_t i = 0;
  while (i < text.size()) {
    DecodedRune r = DecodeRune(text.substr(i));
    size_t n = r.size ? r.size : 1;
    if (IsSpace(r.rune)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  // A word reaching the end has no space after it to close it.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace tamso::base::text
