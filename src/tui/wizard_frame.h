// The shared look of the hub's step-by-step wizards (create test, create app,
// upload build): the breadcrumb of their steps, a choice row and a help line;
// and the messages every wizard takes while it shows.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/term/runtime.h"

namespace tamso::platform::term {
class Spinner;
}  // namespace tamso::platform::term

namespace tamso::tui {

// The steps joined by arrows: the current one selected, earlier ones green,
// later ones dim. Once done, the last step shows as the current one.
std::string wizardCrumbs(std::initializer_list<std::string_view> labels, int step, bool done);

// One choice of a list, marked when the cursor is on it.
std::string wizardChoiceRow(bool at, const std::string& label);

// The key help under a step, after a blank line, in a window `width` cells
// wide (80 while it is not known).
std::string wizardHelpLine(std::string_view text, int64_t width);

// Whether msg is a key, a new window size or a tick of the wizard's own
// spinner: the messages of the terminal that a wizard takes while it shows.
bool wizardTerminalMsg(const platform::term::Spinner& spinner, const platform::term::Msg& msg);

}  // namespace tamso::tui
