// Text from outside (service answers, names, an app's log lines) made safe
// for a terminal.
#pragma once

#include <string>
#include <string_view>

namespace tamso::ui {

// The text without terminal controls. Escape sequences go whole: CSI
// (ESC "[" ... final byte), the string sequences OSC, DCS, SOS, PM and APC
// (up to BEL, ESC "\" or ST; an unterminated one up to the next line feed),
// and the other escapes (ESC, intermediate bytes, final byte), also in their
// C1 forms. Then C0 controls other than tab and line feed, DEL, the C1
// controls (U+0080 to U+009F), lone bytes 0x80 to 0x9F and 0xAD and the
// characters that reorder or hide text (bidirectional overrides, embeddings,
// isolates and marks, U+200B, U+FEFF, U+2060, U+00AD, U+2028, U+2029) go; the
// joiners U+200C and U+200D stay. Other invalid bytes are kept, unless they
// join into one of those once what stood between them went.
std::string StripTerminalControls(std::string_view text);

// StripTerminalControls when standard error (fd 2) or standard output (fd 1)
// is a terminal, else the text unchanged.
std::string TerminalSafe(std::string_view text, int fd = 2);

// StripTerminalControls for text that stays on one line (a name in a list,
// a cell, a status from the service): tabs and line feeds become blanks.
std::string StripToOneLine(std::string_view text);

// TerminalSafe for text that stays on one line (a table cell, a name in a
// line): on a terminal tabs and line feeds become blanks as well.
std::string TerminalSafeLine(std::string_view text, int fd = 2);

}  // namespace tamso::ui
