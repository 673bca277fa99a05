// The shells' reading of quotes, for tests and fuzz targets that check where a
// command's quotes open and close independently of the program's own code
// (header-only).
#pragma once

#include <string_view>

namespace tamso::harness {

// The quote left open after text when `open` was open at its start, as the
// shells read '...', "..." (with \ escaping in it) and \ outside quotes.
inline char quoteAfter(std::string_view text, char open = 0) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (open == '\'') {
      if (c == '\'') open = 0;
    } else if (open == '"') {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        open = 0;
      }
    } else if (c == '\'' || c == '"') {
      open = c;
    } else if (c == '\\') {
      ++i;
    }
  }
  return open;
}

}  // namespace tamso::harness
