// Cell widths of terminal text: wide characters and emoji take two cells,
// combining marks and ANSI escape sequences none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamso::platform::term {

// Cells that s takes on a terminal. Escape sequences (CSI, OSC and two-byte
// ESC forms) count zero; each grapheme cluster counts one or two cells (two
// for East Asian wide characters, emoji presentations and flag pairs);
// control characters count zero; an invalid byte counts one.
int StringWidth(std::string_view s);

// s without its escape sequences.
std::string StripAnsi(std::string_view s);

// What a cut counts: terminal cells, or bytes (where a format counts bytes).
enum class Measure { kCells, kBytes };

// The one cut of text: s itself when it measures at most `over`; otherwise
// its longest start that measures at most `within`, followed by `tail`. The
// cut falls between two grapheme clusters, so no character is split (an
// emoji sequence keeps all its joined parts, a letter its accents) and what
// is kept stays valid UTF-8 when s was. Counting cells, escape sequences
// count zero and are all kept, also those after the cut, so that styles are
// still reset; counting bytes, they count as the bytes they are.
std::string Cut(std::string_view s, int over, int within, std::string_view tail, Measure measure);

// s cut so that it takes at most `width` cells including `tail` (Cut).
std::string Truncate(std::string_view s, int width, std::string_view tail = "");

// Bytes of the longest start of s that ends between two grapheme clusters
// and takes at most `width` cells (escape sequences within it count zero).
size_t CellPrefixBytes(std::string_view s, int width);
// Bytes of the first grapheme cluster of s, with the escape sequences before
// it; 0 for an empty s.
size_t FirstClusterBytes(std::string_view s);

// s followed by spaces up to `width` cells (unchanged when already as wide).
std::string PadRight(std::string_view s, int width);

}  // namespace tamso::platform::term
