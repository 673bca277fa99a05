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

// s cut so that it takes at most `width` cells including `tail`, which is
// appended when anything was cut. Escape sequences are kept, also those after
// the cut, so that styles are still reset.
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
