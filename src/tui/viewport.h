// The body viewport of a hub screen: fits a rendered screen to the
// terminal's height without losing the selected row or the key help.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamso::tui {

// The screen cut to at most `height` lines. The banner box at the top and the
// key help at the bottom (the rule above it and the lines below that rule)
// stay. The body between them loses its empty lines first (the lowest first,
// as many as needed); what still does not fit shows a window with "↑ more"
// and "↓ more" in place of the rows left out. Without `scroll` the window
// holds the selected row, the first line that carries the cursor mark "▸"
// (the top of the body when none does); with it, the window stands at that
// scroll position (see screenScrollLimit), clamped to the body. Text that
// fits, or a height of 0 or less (size not known yet), comes back unchanged.
std::string fitScreenHeight(std::string_view screen, int64_t height,
                            std::optional<int64_t> scroll = std::nullopt);

// How far the window of a screen that does not fit can scroll: the number of
// positions past the top, each of which shows one more line of the body at
// the bottom; 0 when the screen fits.
int64_t screenScrollLimit(std::string_view screen, int64_t height);

// The scroll position of the window that holds the selected row.
int64_t screenScrollPosition(std::string_view screen, int64_t height);

}  // namespace tamso::tui
