// The body viewport of a hub screen: fits a rendered screen to the
// terminal's height without losing the selected row or the key help.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tamso::tui {

// The screen cut to at most `height` lines. The banner box at the top and the
// key-help line at the bottom (with the rule above it) stay. The body between
// them loses its empty lines first (the lowest first, as many as needed);
// what still does not fit shows a window around the selected row, the first
// line that carries the cursor mark "▸" (the top of the body when none
// does), with "↑ more" and "↓ more" in place of the rows left out. Text that fits, or a height of 0
// or less (size not known yet), comes back unchanged.
std::string fitScreenHeight(std::string_view screen, int64_t height);

}  // namespace tamso::tui
