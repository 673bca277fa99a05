// The key help at the foot of every hub screen, laid out in one place: the
// hints stay whole and break onto another line at the window's edge, where
// the terminal would otherwise cut them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::platform::term {
class Style;
}  // namespace tamso::platform::term

namespace tamso::tui {

// One hint: a key and what it does there.
struct keyHint {
  std::string key;
  std::string desc;
};

// The key help of a screen in a window `width` cells wide (80 while it is not
// known): two blanks, then the hints as helpKeyRender draws them, joined by
// two blanks. A hint that would pass the edge starts the next line (after two
// blanks again); no hint is ever cut. Each line ends with a line feed.
std::string keyHelp(const std::vector<keyHint>& hints, int64_t width);

// A key help written as clauses joined by ", " ("enter to continue, esc to
// cancel"), drawn in `style` after two blanks; it breaks after a comma,
// never inside a clause. Each line ends with a line feed.
std::string keyHelpSentence(std::string_view text, const platform::term::Style& style,
                            int64_t width);

}  // namespace tamso::tui
