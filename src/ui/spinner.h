// The one spinner of the process: an animated line on standard error on a
// terminal; elsewhere each distinct message printed once as a plain line.
#pragma once

#include <string_view>

namespace tamso::base {
class Clock;
}  // namespace tamso::base

namespace tamso::ui {

// Shows the spinner with this message. Nothing in quiet mode; on a terminal
// nothing while a spinner already runs.
void StartSpinner(std::string_view message);
// The same, with the frames timed by clock, which must outlive the spinner
// (StopSpinner).
void StartSpinner(std::string_view message, base::Clock& clock);
// Stops the spinner, if one runs, and returns after its line is cleared.
void StopSpinner();
// On a terminal: shows note after the running spinner's message, in place of
// the note before; with no spinner running, as a dim line of its own, each
// distinct note once. Nothing off a terminal or in quiet mode.
void SpinnerNote(std::string_view note);

}  // namespace tamso::ui
