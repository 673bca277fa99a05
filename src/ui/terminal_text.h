// Text from outside (service answers, names) made safe for a terminal.
#pragma once

#include <string>
#include <string_view>

namespace tamso::ui {

// The text without terminal control characters: C0 controls other than tab
// and line feed, DEL and the C1 controls (U+0080 to U+009F). Invalid bytes
// are kept.
std::string StripTerminalControls(std::string_view text);

// StripTerminalControls when standard error (fd 2) or standard output (fd 1)
// is a terminal, else the text unchanged.
std::string TerminalSafe(std::string_view text, int fd = 2);

}  // namespace tamso::ui
