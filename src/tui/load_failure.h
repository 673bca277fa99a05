// A failed load as the hub's screens show it: what failed and why, and what
// to do next. A list screen draws its body through listBody, which shows the
// text of an empty list only when the last load succeeded, so a failed load
// never looks like an empty organisation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::tui {

// The failure to keep of a load's answer: none for a load that succeeded,
// else its error wrapped in what failed ("failed to load workflows: %w").
std::optional<base::Error> loadFailure(std::string_view what,
                                       const std::optional<base::Error>& err);

// The error's text on one line: its lines joined as sentences (a hint on the
// line after the service's message reads as a sentence of its own), terminal
// controls stripped; a command set on a line of its own keeps its lines.
std::string failureText(const base::Error& err);
// The same for an error known only by its text.
std::string failureText(std::string_view text);

// An error under a screen's fields: its text as failureText gives it, each
// line two cells in, wrapped at the edge of a window `window` cells wide
// (never cut, so its cause shows), in the error style; "" for no text.
std::string errorLines(std::string_view text, int window);

// "  ✗ " and text, wrapped at the edge of a window `window` cells wide
// (continuation lines indented under the text), in the error style.
std::string failureLines(std::string_view text, int window);
// The same with "  ⚠ " in the warning style.
std::string warningLines(std::string_view text, int window);

// A failed load: its ✗ lines, then what to do: press retry_key to load again
// (no retry when it is empty) or esc to go back, and sign in again first when
// the service refused the credentials.
std::string loadFailureBlock(const base::Error& err, std::string_view retry_key, int window);

// The body of a list screen when no load of it runs. After a failed load
// (`failure` set): the failure block, then the rows still held. Otherwise the
// rows, or `empty` when the list holds none (`rows` is "" then).
std::string listBody(const std::optional<base::Error>& failure, std::string_view rows,
                     std::string_view empty, std::string_view retry_key, int window);

// A list header's count, as the header shows it (spaced and styled): "" after
// a failed load that left no rows, where a number would read as what the
// organisation holds.
std::string listCount(const std::optional<base::Error>& failure, size_t held, std::string count);

// The window width the failure lines wrap at: the terminal's, 80 while it is
// not known.
int failureWindow(int64_t width);

}  // namespace tamso::tui
